# python -m numeko: serves the n-functions of a Python file or module from the command line.
import argparse
import importlib
import importlib.util
import os
import sys

from . import server, transport


def load(module):
    """A module by file name (my_tb.py) or import name (my_pkg.my_tb)."""
    if module.endswith(".py") or os.sep in module:
        path = os.path.abspath(module)
        name = os.path.splitext(os.path.basename(path))[0]
        folder = os.path.dirname(path)
        if folder not in sys.path:
            sys.path.insert(0, folder)
        found = importlib.util.spec_from_file_location(name, path)
        if found is None:
            raise SystemExit("numeko: cannot load %s" % module)
        loaded = importlib.util.module_from_spec(found)
        sys.modules[name] = loaded
        found.loader.exec_module(loaded)
        return loaded
    return importlib.import_module(module)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m numeko",
                                     description="Serve Python n-functions to the simulator.")
    parser.add_argument("--module", "-m", required=True,
                        help="file (my_tb.py) or module whose functions are the n-functions")
    parser.add_argument("--socket", type=int, help="TCP port to listen on (0: a free one); "
                        "without it the shared pipe")
    parser.add_argument("--host", help="address to bind (default: 127.0.0.1, this machine only)")
    parser.add_argument("--pipe", help="name of the pipe to serve (default: $NUMEKO_PIPE, else "
                        "the shared pipe)")
    parser.add_argument("--nfunctions", metavar="NAME,...",
                        help="the only n-functions that calls may run (default: every function "
                        "of the module)")
    parser.add_argument("--connections", type=int, help="return once N connections have ended")
    parser.add_argument("--calls", type=int, help="return after N calls")
    parser.add_argument("--quiet", "-q", action="store_true", help="no warnings")
    parser.add_argument("--verbose", "-v", action="store_true", help="one line per call")
    args = parser.parse_args(argv)
    module = load(args.module)

    def ready(port):
        if not args.quiet:
            if args.socket is not None:
                where = "port %d" % port
            else:
                name = args.pipe or transport.pipe_name()
                where = ("the shared pipe" if name == transport.SHARED_PIPE_NAME
                         else "the pipe " + name)
            print("numeko: serving %s on %s" % (module.__name__, where), file=sys.stderr,
                  flush=True)

    try:
        stats = server.serve(module, socket=args.socket, host=args.host, pipe=args.pipe,
                             connections=args.connections, calls=args.calls, quiet=args.quiet,
                             on_ready=ready, verbose=args.verbose, nfunctions=args.nfunctions)
    except KeyboardInterrupt:
        return 130
    except (OSError, ValueError) as error:
        print("numeko: %s" % error, file=sys.stderr)
        return 1
    if not args.quiet:
        print("numeko: %r" % stats, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
