# Writes OUTPUT from TEMPLATE with the bytes of INPUT as a C array.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR MORVEL_LENGTH "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," MORVEL_BYTES "${hex}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
