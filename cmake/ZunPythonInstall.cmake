# Install rules for the Python module: python/zun into the prefix's site-packages folder of the
# python3 found (ZUN_INSTALL_PYTHONDIR, relative to the prefix unless absolute), with a generated
# _install_location.py beside it that records where the plug-in was installed, relative to the
# module, so the installed module finds its plug-in under any prefix, also after the prefix is
# moved. The folder, and whether that python3 looks there, are printed at the end of the install.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  set(python_version ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
else()
  set(python_version 3)
endif()
set(ZUN_INSTALL_PYTHONDIR lib/python${python_version}/site-packages
    CACHE STRING "Where cmake --install puts the zun Python module, relative to the prefix")

install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/zun DESTINATION ${ZUN_INSTALL_PYTHONDIR}
        FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)

# Run at install time, when the prefix (cmake --install --prefix) is known.
install(CODE "
  set(module_dir [[${ZUN_INSTALL_PYTHONDIR}/zun]])
  set(library_dir [[${CMAKE_INSTALL_LIBDIR}]])
  foreach(dir module_dir library_dir)
    if(NOT IS_ABSOLUTE \"\${\${dir}}\")
      set(\${dir} \"\${CMAKE_INSTALL_PREFIX}/\${\${dir}}\")
    endif()
  endforeach()
  file(RELATIVE_PATH plugin \"\${module_dir}\" \"\${library_dir}/$<TARGET_FILE_NAME:vorant>\")
  set(generated [[${PROJECT_BINARY_DIR}/install/python/_install_location.py]])
  file(WRITE \"\${generated}\" \"# Written by cmake --install: the plug-in installed with this module, relative to it.\\nPLUGIN = \\\"\${plugin}\\\"\\n\")
  file(INSTALL DESTINATION \"\${module_dir}\" TYPE FILE FILES \"\${generated}\")
  get_filename_component(site \"\${module_dir}\" DIRECTORY)
  set(seen \"\")
  if(EXISTS [[${Python3_EXECUTABLE}]])
    execute_process(COMMAND [[${Python3_EXECUTABLE}]] -c
                            \"import os, sys; print(os.path.realpath(sys.argv[1]) in map(os.path.realpath, sys.path))\"
                            \"\${site}\" OUTPUT_VARIABLE seen OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(seen STREQUAL \"True\")
    message(STATUS \"Python module zun: \${site} (on the path of ${Python3_EXECUTABLE})\")
  else()
    message(STATUS \"Python module zun: \${site} (set PYTHONPATH=\${site} to import it)\")
  endif()
")
