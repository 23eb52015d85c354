# Fails when a source of the display-free folders includes a toolkit or X11 header.
# X11 and XCB headers sit in the compiler's own include folder, where no target's
# include paths can hide them, so the build reads the sources for them.
#   cmake -DSOURCES=<list> -DSTAMP=<file> -P display_free.cmake
foreach(source IN LISTS SOURCES)
  file(STRINGS ${source} found REGEX "^#include <(X11|xcb|gtk|gdk|webkit2|libsecret)/")
  if(found)
    message(FATAL_ERROR "${source} is display-free and includes ${found}")
  endif()
endforeach()
file(TOUCH ${STAMP})
