# Which source files go into which build target.
#
# host/     floor 0: base modules go into the core; the platform modules named
#           below (SDL2, OpenGL, zenity) go into vorlunex_platform; the
#           download layer (libcurl, no window) is a small library of its own
#           that the core links, so tools and tests download without SDL.
# machine/  floor 1, media/ floor 2: the core.
# app/, catalogue/  floor 3: the program, except the modules named as pure
#           below, which use no platform layer and go into the core so tests,
#           tools and benchmarks can link them.

set(VORLUNEX_PLATFORM_MODULES
  window presenter input shell dialogs
  ui_input
  saudio
)

set(VORLUNEX_NET_MODULES http)

set(VORLUNEX_PURE_APP_MODULES
  frame shell_hooks session
  palette settings loader_hooks
  fnkeys
  irc lobby payload
  zxdb_index zxdb_entry zxdb_files zxdb_fetch zxdb_hooks zxdb_list
  mpeg1 capture videorec
  mp3 drmp3
)

file(GLOB VORLUNEX_HOST_ALL CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/*.cpp)
file(GLOB VORLUNEX_MACHINE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/machine/*.cpp)
file(GLOB VORLUNEX_MEDIA CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/media/*.cpp)
file(GLOB VORLUNEX_APP_ALL CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/catalogue/*.cpp)

set(VORLUNEX_PLATFORM_SOURCES "")
set(VORLUNEX_NET_SOURCES "")
set(VORLUNEX_HOST_BASE "")
foreach(f ${VORLUNEX_HOST_ALL})
  get_filename_component(stem ${f} NAME_WE)
  if(stem IN_LIST VORLUNEX_PLATFORM_MODULES)
    list(APPEND VORLUNEX_PLATFORM_SOURCES ${f})
  elseif(stem IN_LIST VORLUNEX_NET_MODULES)
    list(APPEND VORLUNEX_NET_SOURCES ${f})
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
