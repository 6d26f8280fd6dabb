## cosimsrv under the NUMEKO_SPIN_US that the test sets (polling off, the default, values it
## cannot use): calls are answered whatever the setting, and a value that cannot be used is named
## in one cosimsrv:environment warning, once per process.
1;
function [out, tnext] = t_once (in, t, info)
  out = [];
  tnext = t + 1e-9;
endfunction
function [reply, id, text] = serve_once ()
  outfile = [tempname() '.txt'];
  lastwarn ('', '');
  unwind_protect
    cosimsrv ('socket', 0, 'host', '127.0.0.1', 'connections', 1, 'onready', ...
              @(port) system (sprintf ('%s %d once t_once > %s 2>&1', ...
                                       getenv ('COSIMSRV_CLIENT'), port, outfile), false, 'async'));
    reply = strtrim (fileread (outfile));
  unwind_protect_cleanup
    unlink (outfile);
  end_unwind_protect
  [text, id] = lastwarn ();
endfunction

warnings = {
  ## NUMEKO_SPIN_US   the warning's text (empty: none)
  '',                 ''
  '0',                ''
  '250',              ''
  'abc',              "NUMEKO_SPIN_US='abc' is not a number of microseconds; polling for the default"
  '-5',               "NUMEKO_SPIN_US='-5' is not a number of microseconds"
  '1000000',          'NUMEKO_SPIN_US=1000000 is more than the most, 100000 us, which is used'
};
setting = getenv ('NUMEKO_SPIN_US');
want = warnings{strcmp (warnings(:, 1), setting), 2};
for round = 1:2
  [reply, id, text] = serve_once ();
  assert (reply, 'once: ; next 11');
  if (isempty (want) || round == 2)
    assert (id, '', sprintf ('round %d warned: %s', round, text));
  else
    assert (id, 'cosimsrv:environment');
    assert (! isempty (strfind (text, want)), text);
  endif
endfor
