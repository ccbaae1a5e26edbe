-- The main job: a small music database of two tables is created, defined and built, then
-- opened again read-only and its structure printed.
set db = new(xtra "QuorBase", "Music.db", "Create", "secret")
put "created: " & mStatus(db)

mCreateTable(db, "Albums")
mCreateField(db, "Albums", "Title", "String", 60)
mCreateField(db, "Albums", "Artist", "String", 40)
mCreateField(db, "Albums", "Year", "Integer")
mCreateField(db, "Albums", "Released", "Date")
mCreateIndex(db, "Albums", "byTitle", "Unique", "Title", "Ascending")
mCreateIndex(db, "Albums", "byArtist", "Duplicates", "Artist", "Ascending", "Year", "Descending")

mCreateTable(db, "Tracks")
mCreateField(db, "Tracks", "Album", "String", 60)
mCreateField(db, "Tracks", "Number", "Integer")
mCreateField(db, "Tracks", "Name", "String", 80)
mCreateField(db, "Tracks", "Length", "Float")
mCreateField(db, "Tracks", "Sample", "Media")
mCreateIndex(db, "Tracks", "byAlbum", "Unique", "Album", "Ascending", "Number", "Ascending")
mCreateIndex(db, "Tracks", "byName", "Duplicates", "Name", "Ascending")
put "schema defined: " & mStatus(db)

put "built: " & mBuild(db)
forget(db)

set db = new(xtra "QuorBase", "Music.db", "ReadOnly", "secret")
put "reopened read-only: " & mStatus(db) & ", format version " & mGetDBVersion(db)
put mDumpStructure(db)
forget(db)
