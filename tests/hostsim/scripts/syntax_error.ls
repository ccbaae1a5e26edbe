-- EXIT 2
put "runs nothing"
set = 3
