# Which certificate files an installed or packaged build may trust: tools/package-check.cmake,
# run as cpack and `cmake --install` run it, over a table of paths.
# Usage: cmake -DSOURCE_DIR=<source tree> -DBINARY_DIR=<build tree> -P ca_file_rules.cmake

set(check ${SOURCE_DIR}/tools/package-check.cmake)
set(work ${BINARY_DIR}/ca-file-rules)
file(REMOVE_RECURSE ${work})
# A folder reached through a link: the build tree as a packager may name it.
file(MAKE_DIRECTORY ${work}/real)
file(CREATE_LINK ${work}/real ${work}/link SYMBOLIC)

set(failures 0)

# expect(OUTCOME FILE [TREES folder...] [CONFIGURED_TEMP folder] [TEMP_NOW folder]): the check of
# FILE gives OUTCOME: "accepted", or a refusal whose reason contains OUTCOME. TREES defaults to
# the build and source tree; CONFIGURED_TEMP is $TMPDIR when the build was configured, TEMP_NOW
# $TMPDIR when it is installed or packaged (unset when not given).
function(expect outcome file)
  cmake_parse_arguments(arg "" "CONFIGURED_TEMP;TEMP_NOW" "TREES" ${ARGN})
  if(NOT DEFINED arg_TREES)
    set(arg_TREES ${BINARY_DIR} ${SOURCE_DIR})
  endif()
  string(REPLACE ";" "\\;" trees "${arg_TREES}")
  set(temp_now --unset=TMPDIR)
  if(DEFINED arg_TEMP_NOW)
    set(temp_now TMPDIR=${arg_TEMP_NOW})
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${temp_now} ${CMAKE_COMMAND} "-DORMELUND_CHECK_CA_FILE=${file}"
            "-DORMELUND_CHECK_TREES=${trees}" "-DORMELUND_CHECK_TEMP=${arg_CONFIGURED_TEMP}"
            -P ${check}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  set(ok FALSE)
  if(outcome STREQUAL "accepted")
    if(status EQUAL 0 AND output STREQUAL "")
      set(ok TRUE)
    endif()
  else()
    # Refused, saying why and how to configure instead.
    string(FIND "${output}" "${outcome}" at)
    if(NOT status EQUAL 0 AND NOT at EQUAL -1 AND output MATCHES "-DORMELUND_CA_FILE= ")
      set(ok TRUE)
    endif()
  endif()
  if(ok)
    message(STATUS "ok: '${file}': ${outcome}")
  else()
    message(STATUS "FAIL: '${file}' should give '${outcome}'; got status ${status}: ${output}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

expect(accepted "")
expect(accepted /etc/ssl/certs/ca-certificates.crt)
expect(accepted /usr/share/ormelund-radio/ca.pem)
expect(accepted /usr/local/share/ca-certificates/station.crt)
expect(accepted /etc/../usr/share/ca.pem)
expect(accepted /homework/ca.pem)
expect(accepted /tmpfiles/ca.pem)
expect("a relative path" station/ca.pem)
expect("a relative path" ./ca.pem)
expect("build or source tree" ${BINARY_DIR}/station/ca.pem)
expect("build or source tree" ${SOURCE_DIR}/resources/ca.pem)
expect("build or source tree" /etc/..${BINARY_DIR}/station/ca.pem)
expect("build or source tree" ${work}/real/ca.pem TREES ${work}/link)
expect("temporary folder" /tmp/ca.pem)
expect("temporary folder" /etc/../tmp/ca.pem)
expect("temporary folder" /var/tmp/station/ca.pem)
expect("temporary folder" /scratch/build-tmp/ca.pem CONFIGURED_TEMP /scratch/build-tmp)
expect("temporary folder" /scratch/pack-tmp/ca.pem TEMP_NOW /scratch/pack-tmp)
expect(accepted /scratch/ca.pem CONFIGURED_TEMP /scratch/build-tmp TEMP_NOW /scratch/pack-tmp)
expect("home folder" /home/alice/ca.pem)
expect("home folder" /root/ca.pem)

file(REMOVE_RECURSE ${work})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} certificate file cases failed")
endif()
