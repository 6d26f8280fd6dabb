## Runs cosimsrv over TRANSPORT ('tcp', 'pipe', or 'named': a pipe named by NUMEKO_PIPE, which
## cosimsrv and the library in minisim both read) for one minisim run of a small design whose
## instances are linked to tb_fn and tb_bad, with an immediate call of tb_eval at the end, and
## checks what the design and the n-functions saw.
## Exits with 77 (skipped) when minisim or the library has not been built.
function run_minisim_link (transport)
  minisim = getenv ('NUMEKO_MINISIM');
  library = getenv ('NUMEKO_LIBRARY');
  if (isempty (minisim) || isempty (library))
    printf ('skipped: minisim or the library is not built\n');
    exit (77);
  endif
  global cosim_test_log;
  cosim_test_log = int64 ([]);
  script = [tempname() '.tcl'];
  output = [tempname() '.txt'];
  unwind_protect
    if (strcmp (transport, 'tcp'))
      stats = cosimsrv ('socket', 0, 'host', '127.0.0.1', 'connections', 1, 'quiet', ...
                        'onready', @(port) start (minisim, library, script, output, ...
                                                  sprintf (' -socket 127.0.0.1:%d', port)));
    else
      if (strcmp (transport, 'named'))
        setenv ('NUMEKO_PIPE', sprintf ('octave_test_%d', getpid ()));
      endif
      stats = cosimsrv ('connections', 1, 'quiet', ...
                        'onready', @(port) start (minisim, library, script, output, ''));
    endif
    text = fileread (output);
  unwind_protect_cleanup
    unsetenv ('NUMEKO_PIPE');
    global cosim_test_watchdog;
    if (! isempty (cosim_test_watchdog))
      kill (cosim_test_watchdog, 15);
    endif
    unlink (script);
    if (exist (output, 'file'))
      unlink (output);
    endif
  end_unwind_protect
  printf ('%s', text);
  expect (text, 'q=11110100 m=-21 y=1.25 tt=1505 st=busy data=11110000');
  expect (text, 'eval m=42');
  expect (text, 'NKwarn - N-Function failure: tb_bad: deliberate failure at 0 s');
  expect (text, 'NKwarn - N-Function failure: tb_bad: out.q: expected 8 elements for port q, got 3');
  ## The link's first call is at time 0, then 10 ns as asked, then the two requested times; the
  ## immediate call ran tb_eval with its name (7 characters) as the text.
  assert (cosim_test_log, int64 ([0 10 20 30 -7]));
  assert (stats.calls, 8);
  assert (stats.failures, 3);
endfunction

function expect (text, line)
  if (isempty (strfind (text, line)))
    error ('minisim output lacks "%s"', line);
  endif
endfunction

function start (minisim, library, script, output, socket)
  fid = fopen (script, 'w');
  fprintf (fid, '%s\n', ...
    'type array slv std_logic 7 0', ...
    'type enum state {idle busy stop}', ...
    'region /top', 'region /top/dut', 'region /top/bad', ...
    'signal /top/dut/data slv -mode out -init 00001111', ...
    'signal /top/dut/q slv -mode in', ...
    'signal /top/dut/n integer -mode out -init -7', ...
    'signal /top/dut/m integer -mode in', ...
    'signal /top/dut/r real -mode out -init 2.5', ...
    'signal /top/dut/y real -mode in', ...
    'signal /top/dut/t time -mode out -init 1500', ...
    'signal /top/dut/tt time -mode in', ...
    'signal /top/dut/st state -mode in', ...
    'signal /top/bad/d slv -mode out', ...
    'signal /top/bad/q slv -mode in', ...
    ['load ' library ' numekoclient'], ...
    ['numekotb /top/dut 10 ns -nfunc tb_fn' socket], ...
    ['numekotb /top/bad 5 ns, 15 ns -nfunc tb_bad' socket], ...
    'run 100', ...
    ['puts "q=[examine /top/dut/q] m=[examine /top/dut/m] y=[examine /top/dut/y] ' ...
     'tt=[examine /top/dut/tt] st=[examine /top/dut/st] data=[examine /top/dut/data]"'], ...
    'numekotbeval /top/dut -nfunc tb_eval', 'run 1', 'puts "eval m=[examine /top/dut/m]"', ...
    'quit');
  fclose (fid);
  system (sprintf ('%s %s > %s 2>&1', minisim, script, output), false, 'async');
  ## Should the simulator never connect or never close, the test ends instead of hanging.
  global cosim_test_watchdog;
  cosim_test_watchdog = system (sprintf (['exec sh -c "sleep 60 && kill -INT %d" ' ...
                                          '> /dev/null 2>&1 < /dev/null'], getpid ()), ...
                                         false, 'async');
endfunction
