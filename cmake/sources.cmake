# Which source files go into which build target.
#
# host/     floor 0: base modules go into the core; the platform modules named
#           below (SDL2, OpenGL, libcurl, zenity) go into vorlunex_platform.
# machine/  floor 1, media/ floor 2: the core.
# app/, catalogue/  floor 3: the program, except the modules named as pure
#           below, which use no platform layer and go into the core so tests,
#           tools and benchmarks can link them.

set(VORLUNEX_PLATFORM_MODULES
  window presenter input http shell dialogs
  ui_input
  saudio
)

set(VORLUNEX_PURE_APP_MODULES
  frame shell_hooks session
  palette settings loader_hooks datafolder
  fnkeys
)

file(GLOB VORLUNEX_HOST_ALL CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/*.cpp)
file(GLOB VORLUNEX_MACHINE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/machine/*.cpp)
file(GLOB VORLUNEX_MEDIA CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/media/*.cpp)
file(GLOB VORLUNEX_APP_ALL CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/catalogue/*.cpp)

set(VORLUNEX_PLATFORM_SOURCES "")
set(VORLUNEX_HOST_BASE "")
foreach(f ${VORLUNEX_HOST_ALL})
  get_filename_component(stem ${f} NAME_WE)
  if(stem IN_LIST VORLUNEX_PLATFORM_MODULES)
    list(APPEND VORLUNEX_PLATFORM_SOURCES ${f})
  else()
    list(APPEND VORLUNEX_HOST_BASE ${f})
  endif()
endforeach()

set(VORLUNEX_APP_SOURCES "")
set(VORLUNEX_APP_PURE "")
foreach(f ${VORLUNEX_APP_ALL})
  get_filename_component(stem ${f} NAME_WE)
  if(stem IN_LIST VORLUNEX_PURE_APP_MODULES)
    list(APPEND VORLUNEX_APP_PURE ${f})
  else()
    list(APPEND VORLUNEX_APP_SOURCES ${f})
  endif()
endforeach()

set(VORLUNEX_CORE_SOURCES ${VORLUNEX_HOST_BASE} ${VORLUNEX_MACHINE} ${VORLUNEX_MEDIA} ${VORLUNEX_APP_PURE})

# The platform library must not be empty for the archiver.
if(NOT VORLUNEX_PLATFORM_SOURCES)
  set(VORLUNEX_PLATFORM_SOURCES ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
endif()
