-- OPTIONS --fail movie
set p = new(xtra "Probe")
put p
