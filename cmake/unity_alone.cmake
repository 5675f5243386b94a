# Files compiled on their own in a unity build: each defines a file-local
# helper (function, type, constant) under the same name as another file of
# its target, which in one batch would clash. A new clash shows as a
# "redefinition" or "conflicting declaration" error in a
# Unity/unity_N_cxx.cxx file of the build tree: rename the helper, or add the
# file here (path from the top of the checkout).
set(TUVO_UNITY_ALONE
)
# The property belongs to the folder that made the target: set it in each
# folder on the way up.
foreach(file IN LISTS TUVO_UNITY_ALONE)
  get_filename_component(dir ${file} DIRECTORY)
  while(dir)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    get_filename_component(dir ${dir} DIRECTORY)
  endwhile()
endforeach()
