# The command line's man page, as help2man made it from --help and the .h2m
# text: it gives every exit status, what a signal does, TI_THREADS, and
# examples of check and of --overview.
#   cmake -DPAGE=traitement-images-batch.1.gz -P man_page.cmake
execute_process(COMMAND gzip -dc "${PAGE}" OUTPUT_VARIABLE page RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read ${PAGE}")
endif()
# The text as a reader sees it: minus signs and font changes as plain text.
string(REPLACE "\\-" "-" page "${page}")
string(REGEX REPLACE "\\\\f[BIRP]" "" page "${page}")
string(REGEX REPLACE "\\\\e" "\\\\" page "${page}")

function(expect what pattern)
  if(NOT page MATCHES "${pattern}")
    message(FATAL_ERROR "the man page does not give ${what} (${pattern})")
  endif()
endfunction()
foreach(code 0 1 2 129 130 141 143)
  expect("exit status ${code}" "\n\\.TP\n${code}\n")
endforeach()
expect("the exit status section" "\\.SS \"Exit status:\"")
expect("SIGHUP's status" "129\n[^\n]*SIGHUP")
expect("SIGINT's status" "130\n[^\n]*SIGINT")
expect("SIGTERM's status" "143\n[^\n]*SIGTERM")
expect("what Ctrl+C does" "Ctrl\\+C \\(SIGINT\\)[^.]*stop a job")
expect("the environment section with TI_THREADS" "\\.SH ENVIRONMENT\n[^.]*\\.TP\nTI_THREADS=N\n")
expect("an example of check" "\\.SH EXAMPLES\n.*\ntraitement-images-batch check [^\n]*\n")
expect("an example of --overview" "\\.SH EXAMPLES\n.*\n[^\n]*--overview [^\n]*\n")
