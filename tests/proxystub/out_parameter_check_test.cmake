# The build's check of widl's proxy/stub output (cmake/widl-check-out-parameters.cmake)
# against what widl really writes for Orvane's IDL:
#   - widl's own output, before the [out] string mend: refused;
#   - the mended output: accepted;
#   - the IDL with LookupItemIDs' explicit [string] on its string array (which
#     made widl point that parameter at the element array): refused, naming it.
#
# Usage: cmake -DWIDL=<widl> -DIDL_DIR=<idl/> -DWINE_IDL_DIR=<dir of oaidl.idl>
#              -DSCRIPTS=<cmake/> -DWORK_DIR=<scratch dir> -P out_parameter_check_test.cmake
foreach(variable WIDL IDL_DIR WINE_IDL_DIR SCRIPTS WORK_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "out_parameter_check_test: ${variable} is not set")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(generate idl_dir output)
  execute_process(
    COMMAND "${WIDL}" -I "${idl_dir}" -I "${WINE_IDL_DIR}" -p -Oif --win64 -P "${output}"
            "${idl_dir}/opc_interfaces.idl"
    RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "widl failed on ${idl_dir}: ${errors}")
  endif()
endfunction()

function(run_script script file outcome)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DFILE=${file} -P "${SCRIPTS}/${script}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(${outcome} "${result}" PARENT_SCOPE)
  set(${outcome}_text "${output}${errors}" PARENT_SCOPE)
endfunction()

# widl as it writes: its [out] LPWSTR* parameters miss their reference pointers.
set(raw "${WORK_DIR}/raw_p.c")
generate("${IDL_DIR}" "${raw}")
configure_file("${raw}" "${WORK_DIR}/mended_p.c" COPYONLY)
run_script(widl-check-out-parameters.cmake "${raw}" check)
if(check EQUAL 0 OR NOT check_text MATCHES "not[ \n]+the[ \n]+reference[ \n]+pointer")
  message(FATAL_ERROR "widl's unmended output passed the check:\n${check_text}")
endif()
if(EXISTS "${raw}")
  message(FATAL_ERROR "the refused proxy file was left in place")
endif()

set(mended "${WORK_DIR}/mended_p.c")
run_script(widl-fix-out-strings.cmake "${mended}" fix)
run_script(widl-check-out-parameters.cmake "${mended}" check)
if(NOT fix EQUAL 0 OR NOT check EQUAL 0)
  message(FATAL_ERROR "the mended output was refused:\n${fix_text}\n${check_text}")
endif()

# The string array with its explicit (redundant) [string] again.
set(old_idl "${WORK_DIR}/idl")
file(COPY "${IDL_DIR}/" DESTINATION "${old_idl}")
file(READ "${old_idl}/opc_da.idl" text)
set(now "[out, size_is(, dwCount)] LPWSTR** ppszNewItemIDs")
string(FIND "${text}" "${now}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "opc_da.idl no longer declares \"${now}\": update this test")
endif()
string(REPLACE "${now}" "[out, string, size_is(, dwCount)] LPWSTR** ppszNewItemIDs" text "${text}")
file(WRITE "${old_idl}/opc_da.idl" "${text}")
set(old "${WORK_DIR}/old_p.c")
generate("${old_idl}" "${old}")
run_script(widl-fix-out-strings.cmake "${old}" fix)
run_script(widl-check-out-parameters.cmake "${old}" check)
if(check EQUAL 0 OR NOT check_text MATCHES "IOPCItemProperties::LookupItemIDs[ \n]+ppszNewItemIDs")
  message(FATAL_ERROR "LookupItemIDs with [string] on its string array passed the check:\n${check_text}")
endif()
message(STATUS "out_parameter_check_test: unmended and misdescribed [out] parameters are refused")
