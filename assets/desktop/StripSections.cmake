# Run by CPack after staging: strips the installed game as Debian's own packaging tools do,
# without the compiler's .comment and .note sections.
file(GLOB_RECURSE staged_games "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/games/quorrel"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/quorrel")
foreach(game ${staged_games})
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note
                          --strip-unneeded ${game}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
