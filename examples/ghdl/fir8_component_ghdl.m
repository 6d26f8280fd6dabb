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
  unwind_protect
    [status, text] = system (sprintf (["cd '%s' && ghdl -a --std=08 '%s' '%s' && " ...
                                       "ghdl -e --std=08 top 2>&1"], work, ...
                                      fullfile (here, "..", "minisim", "fir8.vhd"), ...
                                      fullfile (here, "fir8_component_tb.vhd")));
    if (status != 0)
      error ("fir8_component_ghdl: ghdl could not build the design:\n%s", text);
    endif
    link = fullfile (here, "fir8_component_link.tcl");
    stats = fir8_component_serve (transport, sprintf ("cd '%s' &&", work), ...
                                  sprintf (["ghdl -r --std=08 top '--vpi=%s' " ...
                                            "'+numeko+script=%s'"], module, link), output);
    text = fileread (output);
  unwind_protect_cleanup
    confirm_recursive_rmdir (false, "local");
    rmdir (work, "s");
  end_unwind_protect

  ok = fir8_component_check (text, "GHDL", stats);
endfunction
