# The certificate file compiled into the program (ORMELUND_CA_FILE) decides whom an installed
# player trusts for the station's API, so an installed or packaged build must name one that the
# target systems keep in a place of the system's own. Refused: a relative path, and a file in the
# build or source tree, in a temporary folder (/tmp, /var/tmp, $TMPDIR) or in a home folder
# (/home, /root): files that are not installed with the program, or that any local user could
# plant to intercept the API. Empty (the system's certificate store) is always accepted; a
# development build keeps its default, the local station's authority in the build tree, as long as
# it is neither installed nor packaged.
#
# Read in three ways:
#   - by cpack before it packages (CPACK_PROJECT_CONFIG_FILE), from the CPACK_ORMELUND_* variables
#     of the configuration;
#   - by `cmake --install` (and cpack's own installation), from an install(CODE) rule that sets
#     ORMELUND_CHECK_CA_FILE, ORMELUND_CHECK_TREES and ORMELUND_CHECK_TEMP first;
#   - as a script: cmake -DORMELUND_CHECK_CA_FILE=... -DORMELUND_CHECK_TREES="build;source"
#     [-DORMELUND_CHECK_TEMP=folder] -P package-check.cmake (exit status 1 when refused).
# ORMELUND_CHECK_TEMP is the temporary folder of the configuration ($TMPDIR then); the one of the
# moment ($TMPDIR now) is refused as well.

if(DEFINED CPACK_ORMELUND_CA_FILE)
  set(ORMELUND_CHECK_CA_FILE "${CPACK_ORMELUND_CA_FILE}")
  set(ORMELUND_CHECK_TREES "${CPACK_ORMELUND_TREES}")
  set(ORMELUND_CHECK_TEMP "${CPACK_ORMELUND_TEMP}")
endif()

# ormelund_ca_file_fault(FILE RESULT): RESULT is empty when FILE may be compiled into a program
# that is installed or packaged, else what is wrong with it.
function(ormelund_ca_file_fault file result)
  set(${result} "" PARENT_SCOPE)
  if(file STREQUAL "")
    return()
  endif()
  cmake_path(IS_ABSOLUTE file absolute)
  if(NOT absolute)
    set(${result} "a relative path" PARENT_SCOPE)
    return()
  endif()
  set(trees ${ORMELUND_CHECK_TREES})
  set(temporary /tmp /var/tmp $ENV{TMPDIR} ${ORMELUND_CHECK_TEMP})
  set(homes /home /root)
  set(trees_fault "a file of the build or source tree, which is not installed")
  set(temporary_fault "in a temporary folder, where any local user can put a file")
  set(homes_fault "in a home folder, not a place of the system's own")
  # The path as written and, where it exists here, with its links resolved, against each folder
  # likewise.
  cmake_path(NORMAL_PATH file OUTPUT_VARIABLE written)
  file(REAL_PATH "${written}" resolved)
  foreach(kind trees temporary homes)
    foreach(folder IN LISTS ${kind})
      file(REAL_PATH "${folder}" resolved_folder)
      foreach(place IN ITEMS "${folder}" "${resolved_folder}")
        foreach(path IN ITEMS "${written}" "${resolved}")
          cmake_path(IS_PREFIX place "${path}" NORMALIZE inside)
          if(inside)
            set(${result} "${${kind}_fault}" PARENT_SCOPE)
            return()
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
endfunction()

ormelund_ca_file_fault("${ORMELUND_CHECK_CA_FILE}" fault)
if(fault)
  message(FATAL_ERROR
    "ORMELUND_CA_FILE is ${ORMELUND_CHECK_CA_FILE}: ${fault}. A build that is installed or "
    "packaged must trust certificates the target systems keep: configure it with "
    "-DORMELUND_CA_FILE= (the system's certificate store) or with the absolute path of a "
    "certificate file installed on those systems (such as one under /etc or /usr/share).")
endif()
