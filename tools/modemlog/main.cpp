#include <stdio.h>
#include <unistd.h>

#include "tools/modemlog/zlog.h"

int main(int argc, char** argv) {
  const int status = zlog_main(argc, argv);
  fflush(stdout);
  // The capture and console threads are not joined: end without running exit
  // handlers under them.
  _exit(status);
}
