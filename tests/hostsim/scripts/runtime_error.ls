-- EXIT 3
put "runs until the error"
set p = new(xtra "Probe")
p.mReport("then stops")
p.noSuchMethod()
put "never"
