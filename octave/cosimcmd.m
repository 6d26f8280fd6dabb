## -*- texinfo -*-
## @deftypefn {} {} cosimcmd (@var{command})
## Have the simulator of the connection that cosimsrv is serving run @var{command} (one line of
## its command language).  Call it from an n-function: the command goes over the connection's
## out-of-band endpoint and the simulator runs it once the current call has been answered.
## Commands are sent one at a time, in order.
## @seealso{cosimsrv}
## @end deftypefn
function cosimcmd (command)
  if (nargin != 1 || ! ischar (command))
    print_usage ();
  endif
  cosimsrv ("__command__", command);
endfunction
