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
