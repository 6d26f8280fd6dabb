// The adapter's own commands and entry points, without a server.
`timescale 1ns / 1ps
module leaf(input [3:0] d, output reg [3:0] q);
  initial q = 4'b10zx;
endmodule
module top;
  reg [3:0] d = 4'b0101;
  wire [3:0] q;
  leaf u_leaf(.d(d), .q(q));
  initial begin
    $numeko("puts \"at [now]: [examine /top/u_leaf/q] [examine top.u_leaf.q] [examine top/d]\"");
    #1.5 $numeko("puts \"at [now]\"");
    $numeko("examine /top/nothing");
    $numeko("examine /top/u_leaf");
    $numeko("no_such_command");
    $numeko();
    $numeko("now", "now");
    $numeko("puts \"script said $::from_script\"");
    #1 $numeko("finish");
    #1 $display("not reached");
  end
endmodule
