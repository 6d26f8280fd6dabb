## Serves the scripted client's 'hold' mode, whose one call runs NFUNCTION; that function (or
## the timer it sets) interrupts Octave. The cleanup, which runs as the interrupt passes, prints
## the verdict of hold_ended with WORD in front.
function run_hold_case (nfunction, expected_reply, word)
  global served_port;
  client = getenv ('COSIMSRV_CLIENT');
  outfile = [tempname() '.txt'];
  started = tic;
  unwind_protect
    cosimsrv ('socket', 0, 'host', '127.0.0.1', 'quiet', ...
              'onready', @(port) start_hold_client (port, outfile, nfunction));
    printf ('%s-bad: cosimsrv returned\n', word);
  unwind_protect_cleanup
    verdict = hold_ended (client, served_port, outfile, toc (started), expected_reply);
    printf ('%s\n', strrep (verdict, 'interrupt', word));
    if (exist (outfile, 'file'))
      unlink (outfile);
    endif
  end_unwind_protect
endfunction

