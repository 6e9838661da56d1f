# Writes the letters beyond ASCII of a man page as groff's own escapes, so
# that the page reads the same whatever the reader's locale.
#   cmake -DPAGE=FILE -P man-letters.cmake
file(READ ${PAGE} text)
foreach(pair "é;\\('e" "è;\\(`e" "ê;\\(^e" "à;\\(`a" "â;\\(^a" "ç;\\(,c" "ô;\\(^o" "û;\\(^u" "ù;\\(`u" "î;\\(^i"
             "ï;\\(:i" "É;\\('E" "È;\\(`E" "À;\\(`A" "Ç;\\(,C")
  list(GET pair 0 letter)
  list(GET pair 1 escape)
  string(REPLACE "${letter}" "${escape}" text "${text}")
endforeach()
file(WRITE ${PAGE} "${text}")
