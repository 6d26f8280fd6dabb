# numeko_stage_headers(TARGET SCOPE FOLDER...): puts a folder of links under the build tree, one link
# per named source folder, and adds it to TARGET's include path with SCOPE. A user of TARGET can
# then include "<folder>/x.h" of the named folders only, never a header of another folder.
function(numeko_stage_headers target scope)
  set(stage ${CMAKE_BINARY_DIR}/staged/${target})
  file(MAKE_DIRECTORY ${stage})
  foreach(folder ${ARGN})
    get_filename_component(name ${folder} NAME)
    if(NOT IS_DIRECTORY ${folder})
      message(FATAL_ERROR "numeko_stage_headers: ${folder} is not a folder")
    endif()
    file(REMOVE ${stage}/${name})
    file(CREATE_LINK ${folder} ${stage}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${stage})
endfunction()
