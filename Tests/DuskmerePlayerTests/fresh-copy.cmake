# Replaces TO with a copy of the project FROM (its Project.json and Assets),
# so what plays it imports every asset as a first run does.
#   cmake -DFROM=<project> -DTO=<folder> -P fresh-copy.cmake
file(REMOVE_RECURSE "${TO}")
file(COPY "${FROM}/Project.json" "${FROM}/Assets" DESTINATION "${TO}")
