# Writes a first tavr.ini into a program directory: a copy of TEMPLATE. An existing file is
# the user's and is never touched.
if(NOT EXISTS "${INI}")
  get_filename_component(dir "${INI}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${TEMPLATE}" "${INI}")
endif()
