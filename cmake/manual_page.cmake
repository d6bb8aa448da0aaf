# Writes qdbtool's manual page with help2man: the overview from --help and
# --version, and a COMMANDS section with each command's own --help.
# Run as: cmake -DQDBTOOL=... -DHELP2MAN=... -DOUTPUT=... -P manual_page.cmake
execute_process(COMMAND ${QDBTOOL} --help OUTPUT_VARIABLE overview COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\n  [a-z]+ " names "${overview}")
set(commands "[COMMANDS]\n")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  execute_process(COMMAND ${QDBTOOL} ${name} --help OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
  # roff: a backslash is written twice, a line may not start with a dot.
  string(REPLACE "\\" "\\\\" help "${help}")
  string(REPLACE "\n." "\n\\&." help "${help}")
  string(APPEND commands ".SS ${name}\n.nf\n${help}.fi\n")
endforeach()
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(WRITE ${folder}/qdbtool-commands.h2m "${commands}")
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr
                        --name "the publisher's tool for QDB database updates"
                        --include ${folder}/qdbtool-commands.h2m --output ${OUTPUT} ${QDBTOOL}
                COMMAND_ERROR_IS_FATAL ANY)

# help2man runs the lines of each entry in the list of commands together:
# the synopsis and the summary became one paragraph. Each line of an entry
# goes on a line of its own, under the command's name in bold.
file(READ ${OUTPUT} page)
string(FIND "${page}" ".SS \"commands:\"\n" start)
string(SUBSTRING "${page}" ${start} -1 rest)
string(FIND "${rest}" "\n.PP\n" length)
string(SUBSTRING "${rest}" 0 ${length} list)
string(REGEX REPLACE "\\.TP\n([a-z]+)\n" ".TP\n.B \\1\n" entries "${list}")
set(previous "")
while(NOT entries STREQUAL previous)
  set(previous "${entries}")
  string(REGEX REPLACE "(\n[^.\n][^\n]*)\n([^.\n])" "\\1\n.br\n\\2" entries "${entries}")
endwhile()
string(REPLACE "${list}" "${entries}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
