# Writes a first tavr.ini into the program directory. An existing file is the user's and is
# never touched.
if(NOT EXISTS "${INI}")
  file(WRITE "${INI}" "[Settings]\nInstalled=1\n\n[CDPlayer]\nTimeInterval=500\nOpenTimeInterval=1000\nDelayTimeInterval=1000\nPlayMode=1\nPlayCycle=0\nNTTitles=1\nCDText=1\nDrive=\n\n[Windows]\nContrast=0\n")
endif()
