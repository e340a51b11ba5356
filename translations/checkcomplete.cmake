# Fails when translations/flashmate_de.ts lacks a translation: lupdate runs over the sources
# into a copy, which must then hold no unfinished, vanished or obsolete message.
# cmake -DLUPDATE=... -DSOURCE_DIR=... -DWORK_DIR=... -DFOLDERS="app;cli;..." -P checkcomplete.cmake
set(copy ${WORK_DIR}/flashmate_de.ts)
file(MAKE_DIRECTORY ${WORK_DIR})
configure_file(${SOURCE_DIR}/translations/flashmate_de.ts ${copy} COPYONLY)
execute_process(COMMAND ${LUPDATE} -locations none ${FOLDERS} -ts ${copy}
                WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "lupdate failed:\n${output}")
endif()
file(READ ${copy} ts)
string(REGEX MATCHALL "<source>[^<]*</source>[^<]*(<comment>[^<]*</comment>[^<]*)?<translation type=\"(unfinished|vanished|obsolete)\""
       incomplete "${ts}")
if(incomplete)
    list(LENGTH incomplete count)
    set(names "")
    foreach(message IN LISTS incomplete)
        string(REGEX REPLACE "<source>([^<]*)</source>.*type=\"([a-z]+)\"" "  \\2: \\1" name
               "${message}")
        string(APPEND names "${name}\n")
    endforeach()
    message(FATAL_ERROR "${count} message(s) of flashmate_de.ts need work "
                        "(cmake --build . --target flashmate_lupdate, then translate):\n${names}")
endif()
message(STATUS "flashmate_de.ts translates every text of the sources")
