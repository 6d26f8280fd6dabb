## -*- texinfo -*-
## @deftypefn {} {@var{ok} =} gain_delay_nvc (@var{nvc}, @var{plugin})
## @deftypefnx {} {@var{ok} =} gain_delay_nvc (@var{nvc}, @var{plugin}, @var{transport}, @var{samples})
## Runs gain_delay in NVC against its test bench gain_delay_tb: builds the design with the program
## @var{nvc} in a temporary folder, serves one connection with cosimsrv over "pipe" (the default)
## or "socket" while NVC runs it with the plugin @var{plugin} (numeko_nvc.so) and
## gain_delay_link.tcl, then prints what NVC printed and one summary line.  @var{ok} is true when
## NVC ended well and every one of @var{samples} (default 50) outputs was as expected.
## @end deftypefn
function ok = gain_delay_nvc (nvc, plugin, transport = "pipe", samples = 50)
  global gain_delay_run;
  here = fileparts (mfilename ("fullpath"));
  ## NVC runs in a folder of its own (its library "work" goes there): no path may be relative.
  plugin = make_absolute_filename (plugin);
  if (any (nvc == "/"))
    nvc = make_absolute_filename (nvc);
  endif
  if (! any (strcmp (transport, {"pipe", "socket"})))
    error ("gain_delay_nvc: transport must be \"pipe\" or \"socket\"");
  endif
  gain_delay_run = struct ("samples", samples, "x", [], "gain", [], "delay", int64 ([]), ...
                           "ticks", int64 ([]), "checked", 0, "mismatches", 0);
  work = tempname ();
  mkdir (work);
  unwind_protect
    [status, text] = system (sprintf (["cd '%s' && '%s' --std=2008 -a '%s' '%s' 2>&1 && " ...
                                       "'%s' --std=2008 -e top 2>&1"], work, nvc, ...
                                      fullfile (here, "gain_delay.vhd"), ...
                                      fullfile (here, "gain_delay_tb.vhd"), nvc));
    if (status != 0)
      error ("gain_delay_nvc: nvc could not build the design:\n%s", text);
    endif
    run = sprintf ("cd '%s' && timeout -k 5 120 '%s' --std=2008 -r '--load=%s' top '+numeko+script=%s'", ...
                   work, nvc, plugin, fullfile (here, "gain_delay_link.tcl"));
    options = {"connections", 1, "quiet"};
    if (strcmp (transport, "socket"))
      options = [{"socket", 0, "host", "127.0.0.1"}, options];
    endif
    stats = cosimsrv (options{:}, "onready", @(port) start (run, work, transport, port));
    ## The server is done when NVC closed the link; NVC itself ends a moment later.
    for i = 1:600
      if (exist (fullfile (work, "status"), "file"))
        break;
      endif
      pause (0.1);
    endfor
    printf ("%s", fileread (fullfile (work, "sim.txt")));
    status = str2double (fileread (fullfile (work, "status")));
  unwind_protect_cleanup
    confirm_recursive_rmdir (false, "local");
    rmdir (work, "s");
  end_unwind_protect

  r = gain_delay_run;
  printf ("gain_delay: %d of %d outputs checked, %d mismatches, %d failed calls, nvc status %d\n", ...
          r.checked, samples, r.mismatches, stats.failures, status);
  ok = status == 0 && r.checked == samples && r.mismatches == 0 && stats.failures == 0;
endfunction

## NVC in the background, bounded; a server that it never reaches is interrupted.
function start (run, work, transport, port)
  socket = "";
  if (strcmp (transport, "socket"))
    socket = sprintf ("export NUMEKO_DEMO_SOCKET=127.0.0.1:%d && ", port);
  endif
  system (sprintf (["((%s%s) > '%s/sim.txt' 2>&1; echo $? > '%s/status.new'; " ...
                    "mv '%s/status.new' '%s/status'; " ...
                    "for i in $(seq 100); do kill -0 %d || exit; sleep 0.1; done; " ...
                    "kill -INT %d) > /dev/null 2>&1 &"], ...
                   socket, run, work, work, work, work, getpid (), getpid ()));
endfunction
