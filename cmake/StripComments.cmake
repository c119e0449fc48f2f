# Run by CPack after it has installed and stripped the files to be packaged: removes the
# .comment section (the compilers' version strings) from every program, as dh_strip does.
file(GLOB_RECURSE programs LIST_DIRECTORIES false
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/libexec/*)
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_TAVR_OBJCOPY} --remove-section=.comment ${program}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot remove the .comment section of ${program}")
  endif()
endforeach()
