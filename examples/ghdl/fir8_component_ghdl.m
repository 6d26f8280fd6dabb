## -*- texinfo -*-
## @deftypefn {} {@var{ok} =} fir8_component_ghdl (@var{module}, @var{transport})
## Runs fir8 as an Octave component in GHDL: builds ../minisim/fir8.vhd (the empty entity) under
## fir8_component_tb.vhd in a temporary folder, runs it with the GHDL module @var{module}
## (numeko_ghdl.vpi) and fir8_component_link.tcl against cosimsrv over "pipe" or "socket", and
## checks every printed output against fir8_model.  Needs examples/icarus and examples/minisim on
## the path.
## @end deftypefn
function ok = fir8_component_ghdl (module, transport)
  here = fileparts (mfilename ("fullpath"));
  ## GHDL runs in a folder of its own: the module's name must not depend on the current one.
  module = make_absolute_filename (module);
  work = tempname ();
  mkdir (work);
  output = fullfile (work, "sim.txt");
  options = {"connections", 1, "quiet"};
  if (strcmp (transport, "socket"))
    options = [{"socket", 0, "host", "127.0.0.1"}, options];
  endif
  unwind_protect
    [status, text] = system (sprintf (["cd '%s' && ghdl -a --std=08 '%s' '%s' && " ...
                                       "ghdl -e --std=08 top 2>&1"], work, ...
                                      fullfile (here, "..", "minisim", "fir8.vhd"), ...
                                      fullfile (here, "fir8_component_tb.vhd")));
    if (status != 0)
      error ("fir8_component_ghdl: ghdl could not build the design:\n%s", text);
    endif
    link = fullfile (here, "fir8_component_link.tcl");
    stats = cosimsrv (options{:}, "onready", ...
                      @(port) start (module, link, work, output, transport, port));
    text = fileread (output);
  unwind_protect_cleanup
    confirm_recursive_rmdir (false, "local");
    rmdir (work, "s");
  end_unwind_protect

  ok = fir8_component_check (text, "GHDL", stats);
endfunction

function start (module, link, work, output, transport, port)
  socket = "";
  if (strcmp (transport, "socket"))
    socket = sprintf ("NUMEKO_DEMO_SOCKET=127.0.0.1:%d ", port);
  endif
  ## The simulator cannot run for ever, and a server that it never reaches is interrupted.
  system (sprintf (["(cd '%s' && %stimeout 60 ghdl -r --std=08 top '--vpi=%s' " ...
                    "'+numeko+script=%s' > '%s' 2>&1; " ...
                    "for i in $(seq 100); do kill -0 %d || exit; sleep 0.1; done; " ...
                    "kill -INT %d) > /dev/null 2>&1 &"], ...
                   work, socket, module, link, output, getpid (), getpid ()));
endfunction
