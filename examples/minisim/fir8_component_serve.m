## -*- texinfo -*-
## @deftypefn {} {@var{stats} =} fir8_component_serve (@var{transport}, @var{prefix}, @var{command}, @var{output})
## Serves one connection with cosimsrv over "pipe" or "socket" while a simulator runs in the
## background: the shell @var{command}, after @var{prefix} (a folder change or variables), with
## everything it prints in the file @var{output}.  Returns cosimsrv's statistics.
## @end deftypefn
function stats = fir8_component_serve (transport, prefix, command, output)
  options = {"connections", 1, "quiet"};
  if (strcmp (transport, "socket"))
    options = [{"socket", 0, "host", "127.0.0.1"}, options];
  endif
  stats = cosimsrv (options{:}, "onready", ...
                    @(port) start (prefix, command, output, transport, port));
endfunction

function start (prefix, command, output, transport, port)
  socket = "";
  if (strcmp (transport, "socket"))
    socket = sprintf ("NUMEKO_DEMO_SOCKET=127.0.0.1:%d ", port);
  endif
  ## The simulator cannot run for ever, and a server that it never reaches is interrupted.
  system (sprintf (["(%s %stimeout 60 %s > '%s' 2>&1; " ...
                    "for i in $(seq 100); do kill -0 %d || exit; sleep 0.1; done; " ...
                    "kill -INT %d) > /dev/null 2>&1 &"], ...
                   prefix, socket, command, output, getpid (), getpid ()));
endfunction
