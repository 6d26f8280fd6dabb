## cosimsrv with the library inside Icarus Verilog (the VPI host): Verilog 4-state vectors both
## ways, the tick resolution of the design (1 ps), a requested next time.
## Exits with 77 (skipped) when Icarus or the VPI module is missing.
vpi_dir = getenv ('NUMEKO_VPI_DIR');
if (isempty (vpi_dir) || system ('command -v iverilog vvp > /dev/null') != 0)
  printf ('skipped: Icarus Verilog or the VPI module is missing\n');
  exit (77);
endif
here = fileparts (mfilename ('fullpath'));
work = tempname ();
mkdir (work);
global cosim_test_log;
cosim_test_log = {};
function start (vpi_dir, work, port)
  fid = fopen (fullfile (work, 'link.tcl'), 'w');
  fprintf (fid, 'numekotb /top/u_dut 10 ns -nfunc v_fn -socket 127.0.0.1:%d\n', port);
  fclose (fid);
  system (sprintf ('cd %s && vvp -M %s -m numeko design.vvp +numeko+script=link.tcl > out.txt 2>&1', ...
                   work, vpi_dir), false, 'async');
endfunction
unwind_protect
  [status, text] = system (sprintf ('iverilog -o %s %s', fullfile (work, 'design.vvp'), ...
                                    fullfile (here, 'icarus_xor.v')));
  assert (status, 0, text);
  stats = cosimsrv ('socket', 0, 'host', '127.0.0.1', 'connections', 1, 'quiet', ...
                    'onready', @(port) start (vpi_dir, work, port));
  text = fileread (fullfile (work, 'out.txt'));
unwind_protect_cleanup
  confirm_recursive_rmdir (false, 'local');
  rmdir (work, 's');
end_unwind_protect
printf ('%s', text);
## Calls at 0 (the link's first), 5 ns (requested) and 10 ns (explicit), in ticks of 1 ps.
assert (cosim_test_log, {'1 - 0 -12 verilog_logic', '2 10XX10XX 5000 -12 verilog_logic', ...
                         '3 00111100 10000 -12 verilog_logic'});
assert (! isempty (strfind (text, 'at 50: a=00110011 y=00111100')), text);
assert ([stats.calls, stats.failures], [3, 0]);
