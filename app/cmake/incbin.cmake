# kroa_incbin(<target> <symbol> <file>): links the file's bytes into the target as read-only
# data between the symbols <symbol>_start and <symbol>_end. The assembler reads the file
# itself (.incbin), so a file of many megabytes costs neither configure nor compile time; the
# object is assembled again when the file changes.
function(kroa_incbin target symbol file)
  if(file MATCHES "[\"\\\n]")
    message(FATAL_ERROR "kroa_incbin: the path ${file} holds a quote, backslash or line break")
  endif()
  set(KROA_INCBIN_SYMBOL ${symbol})
  set(KROA_INCBIN_FILE ${file})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/${symbol}.S)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/incbin.S.in ${out} @ONLY)
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${file})
  target_sources(${target} PRIVATE ${out})
endfunction()
