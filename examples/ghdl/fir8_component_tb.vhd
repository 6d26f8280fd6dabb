-- fir8 as an Octave component in GHDL: the entity of ../minisim/fir8.vhd (an empty architecture)
-- under a top that drives its clock, reset and the two-tone stimulus; fir8_component_link.tcl
-- makes the Octave function fir8_component its behaviour. Prints one line per sample,
-- "sample I x=X y=Y" (two's complement numbers), then finishes.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;
use ieee.math_real.all;

entity top is
  generic (samples : positive := 64);
end entity;

architecture bench of top is
  signal clk : std_logic := '0';
  signal rst : std_logic := '1';
  signal x : std_logic_vector(11 downto 0) := (others => '0');
  signal y : std_logic_vector(11 downto 0);

  function sample (i : natural) return integer is
  begin
    return integer(round(2047.0 * (0.5 * sin(2.0 * MATH_PI * 0.0125 * real(i)) +
                                   0.4 * sin(2.0 * MATH_PI * 0.4 * real(i) + 0.3))));
  end function;
begin
  u_fir : entity work.fir8 port map (clk => clk, rst => rst, x => x, y => y);

  -- Rising edges at 5, 15, 25, ... ns while samples last.
  clk <= not clk after 5 ns when now < (samples + 7) * 10 ns;

  -- Reset for the first two edges, then a new sample every 10 ns from 20 ns, half a cycle before
  -- the edge that takes it.
  stimulus : process
  begin
    wait for 20 ns;
    rst <= '0';
    for i in 0 to samples - 1 loop
      x <= std_logic_vector(to_signed(sample(i), 12));
      wait for 10 ns;
    end loop;
    wait;
  end process;

  -- Sample i is taken at 25 + 10 i ns and leaves the pipeline four edges later, at 55 + 10 i ns.
  report_outputs : process
  begin
    wait for 60 ns;
    for i in 0 to samples - 1 loop
      report "sample " & integer'image(i) & " x=" & integer'image(sample(i)) & " y=" &
             integer'image(to_integer(signed(y))) severity note;
      wait for 10 ns;
    end loop;
    std.env.finish;
  end process;
end architecture;
