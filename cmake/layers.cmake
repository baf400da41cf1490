# Layers look down only. The rule is written here once and nowhere else; ctest runs it
# (tests/CMakeLists.txt) on the tree and on copies with an upward include planted in them:
#   cmake -DSRC=<the src folder> -P cmake/layers.cmake
# It fails naming every file and include that looks up, and every file under src/ that
# belongs to no layer (a new folder has to be given its place here).

# The layers, lowest first, each a name and the folders under src/ it holds. A file belongs
# to the layer of the longest folder that starts its path; it may include its own layer and
# those below. An include without a folder (a moc file, a header beside it) is its own.
set(LAYERS
  "base|base/"
  "text|text/"
  "subsystem cores|files/core/ search/core/ format/core/ recovery/core/ edit/core/"
  "page|page/"
  "app core|app/core/"
  "platform|platform/"
  "glue|app/ files/ edit/ search/ format/ recovery/ main.cpp")

# Below the Qt implementations, the platform layer names no widget or printer: it speaks
# the window's own terms, and qt/ translates them.
set(NO_WIDGETS_UNDER "platform/")
set(NO_WIDGETS_EXCEPT "platform/qt/")
set(WIDGET_TYPES QWidget QPrinter QPrintDialog QPrinterInfo QPageSetupDialog QDialog QMainWindow
    QApplication QGuiApplication QWindow QPainter QPaintDevice QAbstractButton QFrame)

if(NOT SRC OR NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "layers.cmake: give the src folder as -DSRC=...")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)

# Sets `out` to the rank of the layer `path` (relative to src/) is in, -1 for none, and
# `out_name` to the layer's name.
function(layer_of path out out_name)
  set(best -1)
  set(best_len 0)
  set(best_name "")
  set(rank 0)
  foreach(layer IN LISTS LAYERS)
    string(FIND "${layer}" "|" bar)
    string(SUBSTRING "${layer}" 0 ${bar} name)
    math(EXPR from "${bar} + 1")
    string(SUBSTRING "${layer}" ${from} -1 folders)
    string(REPLACE " " ";" folders "${folders}")
    foreach(folder IN LISTS folders)
      string(LENGTH "${folder}" len)
      string(FIND "${path}" "${folder}" at)
      if(at EQUAL 0 AND len GREATER best_len)
        set(best ${rank})
        set(best_len ${len})
        set(best_name "${name}")
      endif()
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
  set(${out_name} "${best_name}" PARENT_SCOPE)
endfunction()

set(faults "")
file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
if(NOT files)
  message(FATAL_ERROR "layers.cmake: no sources under ${SRC}")
endif()
list(SORT files)
foreach(file IN LISTS files)
  layer_of("${file}" rank name)
  if(rank LESS 0)
    list(APPEND faults "src/${file} belongs to no layer (cmake/layers.cmake names them)")
    continue()
  endif()
  file(STRINGS "${SRC}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    if(NOT included MATCHES "/")
      continue()
    endif()
    layer_of("${included}" to to_name)
    if(to LESS 0)
      list(APPEND faults "src/${file} includes ${included}, which belongs to no layer")
    elseif(to GREATER rank)
      list(APPEND faults "src/${file} includes ${included}: ${name} looks up to ${to_name}")
    endif()
  endforeach()
  string(FIND "${file}" "${NO_WIDGETS_UNDER}" under)
  string(FIND "${file}" "${NO_WIDGETS_EXCEPT}" except)
  if(under EQUAL 0 AND NOT except EQUAL 0)
    file(STRINGS "${SRC}/${file}" lines)
    foreach(type IN LISTS WIDGET_TYPES)
      foreach(line IN LISTS lines)
        if(line MATCHES "(^|[^A-Za-z0-9_])${type}([^A-Za-z0-9_]|$)")
          list(APPEND faults "src/${file} names ${type}: below ${NO_WIDGETS_EXCEPT} no widget or printer type")
          break()
        endif()
      endforeach()
    endforeach()
  endif()
endforeach()

if(faults)
  list(LENGTH faults n)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "Layers look down only (cmake/layers.cmake); ${n} faults:\n  ${text}")
endif()
list(LENGTH files n)
message(STATUS "layers: ${n} files, every include looks down")
