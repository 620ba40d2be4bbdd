# The module's layers, each its own library whose include root holds only its own folder.
# A layer sees the headers of the layers it links and nothing else, so an include of an
# upper layer ("module/..." from image/) fails to compile instead of creeping in.

set(TBX_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layer-roots)

# tbx_include_root(TARGET SCOPE FOLDER): gives TARGET an include root in which only
# FOLDER (a folder of the source tree, "image" or "include/dib") is visible, under its
# own path.
function(tbx_include_root target scope folder)
  string(REPLACE "/" "-" key ${folder})
  set(root ${TBX_LAYER_ROOTS}/${key})
  if(NOT EXISTS ${root}/${folder})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# tbx_layer(NAME FOLDER [LINKS lib...]): an object library of module code for FOLDER
# that may include its own headers and those of LINKS.
function(tbx_layer name folder)
  cmake_parse_arguments(L "" "" "LINKS" ${ARGN})
  add_library(${name} OBJECT)
  tbx_module_code(${name})
  tbx_include_root(${name} PUBLIC ${folder})
  target_link_libraries(${name} PUBLIC ${L_LINKS})
endfunction()
