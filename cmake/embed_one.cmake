# Writes one file's bytes as a std::string_view definition (invoked by embed_text_files).
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" n)
math(EXPR bytes "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE "${OUT}" "#include <string_view>\nnamespace ${NS} {\nstatic const char ${NAME}_bytes[] = {${body} 0};\nextern const std::string_view ${NAME};\nconst std::string_view ${NAME}(${NAME}_bytes, ${bytes});\n}\n")
