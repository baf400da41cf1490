# The pure core: src/base/, src/text/, src/page/ and every subsystem's core/ folder. These files link Qt6::Core
# only; the main build and the fuzz build both take the list from here.
# Expects SCRIVLET_SRC to name the src/ folder.
file(GLOB_RECURSE SCRIVLET_CORE_SOURCES CONFIGURE_DEPENDS
  ${SCRIVLET_SRC}/base/*.cpp
  ${SCRIVLET_SRC}/text/*.cpp
  ${SCRIVLET_SRC}/page/*.cpp
  ${SCRIVLET_SRC}/*/core/*.cpp)
