## -*- texinfo -*-
## @deftypefn {} {@var{ok} =} fir8_component_run (@var{minisim}, @var{library}, @var{transport})
## Runs fir8_component.tcl in @var{minisim} (with the client @var{library}) against cosimsrv over
## "pipe" or "socket", and checks every output that the simulator saw against fir8_model of the
## samples it forced.  Needs examples/icarus on the path for fir8_model.
## @end deftypefn
function ok = fir8_component_run (minisim, library, transport)
  script = fullfile (fileparts (mfilename ("fullpath")), "fir8_component.tcl");
  output = [tempname() ".txt"];
  options = {"connections", 1, "quiet"};
  if (strcmp (transport, "socket"))
    options = [{"socket", 0, "host", "127.0.0.1"}, options];
  endif
  unwind_protect
    stats = cosimsrv (options{:}, "onready", ...
                      @(port) start (minisim, library, script, output, transport, port));
    text = fileread (output);
  unwind_protect_cleanup
    if (exist (output, "file"))
      unlink (output);
    endif
  end_unwind_protect

  ok = fir8_component_check (text, "minisim", stats);
endfunction

function start (minisim, library, script, output, transport, port)
  socket = "";
  if (strcmp (transport, "socket"))
    socket = sprintf ("NUMEKO_DEMO_SOCKET=127.0.0.1:%d ", port);
  endif
  ## The simulator cannot run for ever, and a server that it never reaches is interrupted.
  system (sprintf (["(NUMEKO_LIBRARY='%s' %stimeout 60 '%s' '%s' > '%s' 2>&1; " ...
                    "for i in $(seq 100); do kill -0 %d || exit; sleep 0.1; done; " ...
                    "kill -INT %d) > /dev/null 2>&1 &"], ...
                   library, socket, minisim, script, output, getpid (), getpid ()));
endfunction
