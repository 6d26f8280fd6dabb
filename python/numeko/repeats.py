# Failure warnings of one connection: an n-function that fails the same way on every call would
# fill the log, so each link's identical failures are printed a few times, then counted.
SHOWN = 3  # identical failures of one link printed in full before they are only counted


class RepeatedFailures:
    """Which failure lines to print: of each link's run of identical texts the first SHOWN in
    full, the rest summed up in one line when the link's text changes or at close()."""

    def __init__(self):
        self._runs = {}  # link -> [text, times in a row]

    def failed(self, link, text):
        """The lines to print for this failure of link (none, one or two)."""
        run = self._runs.get(link)
        if run is not None and run[0] == text:
            run[1] += 1
            return [text] if run[1] <= SHOWN else []
        lines = self._summary(link)
        self._runs[link] = [text, 1]
        return lines + [text]

    def close(self):
        """The summaries still owed, as the connection ends."""
        lines = []
        for link in list(self._runs):
            lines += self._summary(link)
        return lines

    def _summary(self, link):
        run = self._runs.pop(link, None)
        if run is None or run[1] <= SHOWN:
            return []
        more = run[1] - SHOWN
        return ["%s (repeated %d more time%s)" % (run[0].split("\n", 1)[0], more,
                                                  "" if more == 1 else "s")]
