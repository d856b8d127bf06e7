# The files of app/'s layers (docs/architecture.md, "Layers"), checked each time the build is
# configured: every source file of a layer's folder is listed by that folder's CMakeLists.txt, so a
# file cannot slip into the wrong library or out of the build (and out of the include check of
# cmake/OrvantaFence.cmake). A breach stops the configuration with the file.

function(orvanta_check_layers app_dir)
  cmake_parse_arguments(L "" "" "FEATURES;DATA;LINKS;SHARED;ROOT" ${ARGN})
  set(listed)
  set(targets orvanta_app_data orvanta_app_links orvanta_app_shared orvanta_app)
  foreach(feature ${L_FEATURES})
    # A feature may keep its pure logic in a library on core alone, orvanta_app_<feature>_logic.
    foreach(target orvanta_app_${feature} orvanta_app_${feature}_logic)
      if(TARGET ${target})
        list(APPEND targets ${target})
      endif()
    endforeach()
  endforeach()
  foreach(target ${targets})
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source ${sources})
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${source_dir}/${source}")
      endif()
      list(APPEND listed "${source}")
    endforeach()
  endforeach()

  set(breaches)
  foreach(folder ${L_DATA} ${L_LINKS} ${L_SHARED} ${L_ROOT} ${L_FEATURES})
    file(GLOB_RECURSE present "${app_dir}/${folder}/*.cpp" "${app_dir}/${folder}/*.h")
    foreach(file ${present})
      file(RELATIVE_PATH shown "${app_dir}" "${file}")
      if(NOT file IN_LIST listed)
        list(APPEND breaches "app/${shown}: not listed in app/${folder}/CMakeLists.txt")
      endif()
    endforeach()
  endforeach()

  if(breaches)
    list(JOIN breaches "\n  " text)
    message(FATAL_ERROR "The layers of app/ are breached:\n  ${text}\nSee docs/architecture.md, \"Layers\".")
  endif()
endfunction()
