-- Test bench of fir8 in GHDL: only a clock and the filter. The linked Octave n-function drives rst
-- and x (nothing else may drive them: GHDL cannot share a signal between the design's drivers and
-- the link) and reads y; it ends the run with a finish command. The generic limit_ns stops a run
-- that the n-function never ends (ghdl -r ... -glimit_ns=N).
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity top is
  generic (limit_ns : natural := 1000000);
end entity;

architecture bench of top is
  signal clk : std_logic := '0';
  signal rst : std_logic;
  signal x, y : signed(11 downto 0);
begin
  -- 100 MHz; the link calls on falling edges, half a cycle from sampling.
  clk <= not clk after 5 ns;

  u_fir : entity work.fir8 port map (clk => clk, rst => rst, x => x, y => y);

  process
  begin
    wait for limit_ns * 1 ns;
    report "fir8_tb: no finish from the n-function by " & integer'image(limit_ns) &
           " ns; stopping";
    std.env.finish;
  end process;
end architecture;
