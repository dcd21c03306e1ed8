# Installs the web UI's npm packages from the committed lock file, only when node_modules is missing
# or older than the lock, then touches STAMP.
# Usage: cmake -DWEB_DIR=<web> -DNPM=<npm> -DSTAMP=<file> -P npm_ci.cmake
set(installed "${WEB_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${WEB_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  execute_process(
    COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY "${WEB_DIR}"
    RESULT_VARIABLE failed
    OUTPUT_QUIET)
  if(failed)
    message(FATAL_ERROR "npm ci failed in ${WEB_DIR}")
  endif()
endif()
file(TOUCH "${STAMP}")
