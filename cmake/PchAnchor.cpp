// Nothing: the precompiled headers need a target to be made by (BuildSpeed.cmake).
