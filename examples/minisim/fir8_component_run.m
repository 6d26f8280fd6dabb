## -*- texinfo -*-
## @deftypefn {} {@var{ok} =} fir8_component_run (@var{minisim}, @var{library}, @var{transport})
## Runs fir8_component.tcl in @var{minisim} (with the client @var{library}) against cosimsrv over
## "pipe" or "socket", and checks every output that the simulator saw against fir8_model of the
## samples it forced.  Needs examples/icarus on the path for fir8_model.
## @end deftypefn
function ok = fir8_component_run (minisim, library, transport)
  script = fullfile (fileparts (mfilename ("fullpath")), "fir8_component.tcl");
  output = [tempname() ".txt"];
  unwind_protect
    stats = fir8_component_serve (transport, sprintf ("NUMEKO_LIBRARY='%s'", library), ...
                                  sprintf ("'%s' '%s'", minisim, script), output);
    text = fileread (output);
  unwind_protect_cleanup
    if (exist (output, "file"))
      unlink (output);
    endif
  end_unwind_protect

  ok = fir8_component_check (text, "minisim", stats);
endfunction
