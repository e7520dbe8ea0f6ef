# Built-in data generated at build time (embedded ROM images and the like).
# VORLUNEX_GENERATED_SOURCES: generated .cpp files compiled into the core.
# VORLUNEX_GENERATED_DEPENDS: custom targets the core depends on.
set(VORLUNEX_GENERATED_SOURCES "")
set(VORLUNEX_GENERATED_DEPENDS "")
