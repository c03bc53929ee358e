<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CVELTDlg</name>
    <message>
        <source>记录数据…</source>
        <translation>Record...</translation>
    </message>
    <message>
        <source>停止记录</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>序号(地址)</source>
        <translation>No. (reg.)</translation>
    </message>
    <message>
        <source>温度</source>
        <translation>Temp.</translation>
    </message>
    <message>
        <source>报警信息</source>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>报警</source>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>上限报警值</source>
        <translation>Upper limit</translation>
    </message>
    <message>
        <source>下限报警值</source>
        <translation>Lower limit</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>开始采样</source>
        <translation>Start sampling</translation>
    </message>
    <message>
        <source>正在记录 %1：%2 行</source>
        <translation>Recording %1: %2 rows</translation>
    </message>
    <message>
        <source>已记录 %1：%2 行</source>
        <translation>Recorded %1: %2 rows</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>继续运行</source>
        <translation>Keep running</translation>
    </message>
    <message>
        <source>正在采样并记录到 %1。
关闭此软件将停止采样、结束记录，曲线的历史也随之丢失。
确定关闭吗？</source>
        <translation>Sampling and recording to %1.
Closing stops sampling and ends the recording; the trend history is lost.
Close anyway?</translation>
    </message>
    <message>
        <source>正在采样。
关闭此软件将停止采样，曲线的历史也随之丢失。
确定关闭吗？</source>
        <translation>Sampling.
Closing stops sampling; the trend history is lost.
Close anyway?</translation>
    </message>
    <message>
        <source>正在记录到 %1（下次开始采样时写入）。
关闭此软件将结束记录。
确定关闭吗？</source>
        <translation>Recording to %1 (rows are written from the next start of sampling).
Closing ends the recording.
Close anyway?</translation>
    </message>
    <message>
        <source>模块无应答：请检查地址、波特率、校验和接线</source>
        <translation>No answer from the module: check the address, baud rate, parity and wiring</translation>
    </message>
    <message>
        <source>已停止，显示的是 %1 的最后读数</source>
        <translation>Stopped: showing the last reading, taken at %1</translation>
    </message>
    <message>
        <source>已停止。%1</source>
        <translation>Stopped. %1</translation>
    </message>
    <message>
        <source>已停止，没有有效读数</source>
        <translation>Stopped: no valid reading to show</translation>
    </message>
    <message>
        <source>显示的是 %1 的读数，等待新的读数…</source>
        <translation>Showing the reading taken at %1; waiting for a new one…</translation>
    </message>
    <message>
        <source>模块列表</source>
        <translation>Modules</translation>
    </message>
    <message>
        <source>%1 个文件</source>
        <translation>%1 files</translation>
    </message>
    <message>
        <source>电流mA/电压V</source>
        <translation>mA / V</translation>
    </message>
    <message>
        <source>按天分文件</source>
        <translation>One file per day</translation>
    </message>
    <message>
        <source>在所选文件所在的文件夹中，每个模块每天一个文件：velt-&lt;地址&gt;-&lt;日期&gt;.csv</source>
        <translation>In the chosen file&apos;s folder, one file per module and day: velt-&lt;address&gt;-&lt;date&gt;.csv</translation>
    </message>
    <message>
        <source>正在按天记录到 %1：%2 行</source>
        <translation>Recording daily files to %1: %2 rows</translation>
    </message>
    <message>
        <source>已按天记录到 %1：%2 行</source>
        <translation>Recorded daily files to %1: %2 rows</translation>
    </message>
    <message>
        <source>模块 %1：</source>
        <translation>Module %1: </translation>
    </message>
</context>
<context>
    <name>SetDlg</name>
    <message>
        <source>未应答</source>
        <translation>No answer</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>请输入一个正整数。</source>
        <translation>Please enter a positive integer.</translation>
    </message>
    <message>
        <source>请输入一个整数。</source>
        <translation>Please enter an integer.</translation>
    </message>
    <message>
        <source>请输入一个介于 %1 和 %2 之间的整数。</source>
        <translation>Please enter an integer between %1 and %2.</translation>
    </message>
    <message>
        <source>%1：
%2</source>
        <translation>%1:
%2</translation>
    </message>
    <message>
        <source>型号:<byte value="xd"/>
</source>
        <translation>Model:<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>地址:%1<byte value="xd"/>
</source>
        <translation>Address:%1<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>波特率:%1<byte value="xd"/>
</source>
        <translation>Baud:%1<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>波特率:未知<byte value="xd"/>
</source>
        <translation>Baud:unknown<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>校验:无<byte value="xd"/>
</source>
        <translation>Parity:none<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>校验:奇<byte value="xd"/>
</source>
        <translation>Parity:odd<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>校验:偶<byte value="xd"/>
</source>
        <translation>Parity:even<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>校验:未知<byte value="xd"/>
</source>
        <translation>Parity:unknown<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>请先在列表中选择一项。</source>
        <translation>Please choose an entry in the list first.</translation>
    </message>
    <message>
        <source>恢复出厂默认参数将覆盖模块的全部参数。
继续吗？</source>
        <translation>Restoring the factory defaults overwrites every parameter of the module.
Continue?</translation>
    </message>
</context>
<context>
    <name>dialog102</name>
    <message>
        <source>NTC温度 &amp; 模拟量采集与报警模块配置程序 V2026.3</source>
        <translation>NTC Temperature &amp; Analog Input Alarm Module Configurator V2026.3</translation>
    </message>
    <message>
        <source>关闭此软件</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>串   口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>输出1</source>
        <translation>Output 1</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud</translation>
    </message>
    <message>
        <source>地   址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>开始采样</source>
        <translation>Start sampling</translation>
    </message>
    <message>
        <source>设置参数</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>通信计数</source>
        <translation>Traffic counts</translation>
    </message>
    <message>
        <source>校   验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>NTC温度</source>
        <translation>NTC temperatures</translation>
    </message>
    <message>
        <source>本地串口设置</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Detail</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>奇校验</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>偶校验</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>模拟量</source>
        <translation>Analog</translation>
    </message>
    <message>
        <source>输出2</source>
        <translation>Output 2</translation>
    </message>
    <message>
        <source>校准清 0</source>
        <translation>Zero cal.</translation>
    </message>
    <message>
        <source>输出3</source>
        <translation>Output 3</translation>
    </message>
    <message>
        <source>输出1 On</source>
        <translation>Output 1 On</translation>
    </message>
    <message>
        <source>输出1 Off</source>
        <translation>Output 1 Off</translation>
    </message>
    <message>
        <source>输出2 On</source>
        <translation>Output 2 On</translation>
    </message>
    <message>
        <source>输出2 Off</source>
        <translation>Output 2 Off</translation>
    </message>
    <message>
        <source>输出3 On</source>
        <translation>Output 3 On</translation>
    </message>
    <message>
        <source>输出3 Off</source>
        <translation>Output 3 Off</translation>
    </message>
    <message>
        <source>记录数据…</source>
        <translation>Record...</translation>
    </message>
    <message>
        <source>曲线</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>通信报文</source>
        <translation>Traffic</translation>
    </message>
    <message>
        <source>记录状态</source>
        <translation>Recording status</translation>
    </message>
    <message>
        <source>扫描总线…</source>
        <translation>Scan bus...</translation>
    </message>
    <message>
        <source>采样状态</source>
        <translation>Sampling status</translation>
    </message>
    <message>
        <source>报警记录</source>
        <translation>Alarm log</translation>
    </message>
    <message>
        <source>报警状态</source>
        <translation>Alarm state</translation>
    </message>
</context>
<context>
    <name>dialog130</name>
    <message>
        <source>参数设置</source>
        <translation>Parameter Settings</translation>
    </message>
    <message>
        <source>恢复出厂默认参数</source>
        <translation>Factory defaults</translation>
    </message>
    <message>
        <source>配置继电器的功能：</source>
        <translation>Relay function:</translation>
    </message>
    <message>
        <source>0 = 继电器1为温度报警输出，继电器2为模拟量报警输出</source>
        <translation>0 = relay 1: temperature alarm, relay 2: analog alarm</translation>
    </message>
    <message>
        <source>1 = 温度和模拟量报警输出共用继电器1，继电器2可控</source>
        <translation>1 = relay 1: both alarms, relay 2 switchable</translation>
    </message>
    <message>
        <source>2 = 无报警输出，2个继电器都可控</source>
        <translation>2 = no alarm output, both relays switchable</translation>
    </message>
    <message>
        <source>配置继电器的功能</source>
        <translation>Relay function</translation>
    </message>
    <message>
        <source>设  置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>配置继电器的功能 设置</source>
        <translation>Set relay function</translation>
    </message>
    <message>
        <source>参数摘要</source>
        <translation>Parameter summary</translation>
    </message>
    <message>
        <source>返  回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>读  取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>参数保护倒计时 (寄存器地址1),<byte value="xd"/>
可随时改写,设置成非0值才可以<byte value="xd"/>
修改其它寄存器值,上电默认0</source>
        <translation>Unlock countdown (register 1),<byte value="xd"/>
writable any time; non-zero<byte value="xd"/>
unlocks the rest; 0 at power-on</translation>
    </message>
    <message>
        <source>参数保护倒计时</source>
        <translation>Unlock countdown</translation>
    </message>
    <message>
        <source>设 置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>参数保护倒计时 设置</source>
        <translation>Set unlock countdown</translation>
    </message>
    <message>
        <source>设置通信参数</source>
        <translation>Communication</translation>
    </message>
    <message>
        <source>新地址</source>
        <translation>Addr.</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud</translation>
    </message>
    <message>
        <source>校   验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>奇校验</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>偶校验</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>选中 重启生效
否着 立即生效</source>
        <translation>Ticked: at restart
else immediately</translation>
    </message>
    <message>
        <source>选中 重启生效 否着 立即生效</source>
        <translation>Ticked: at restart, else immediately</translation>
    </message>
    <message>
        <source>设置通信参数 设置</source>
        <translation>Set communication</translation>
    </message>
    <message>
        <source>默认预警温度值</source>
        <translation>Default warning</translation>
    </message>
    <message>
        <source>x 0.1℃</source>
        <translation>x 0.1℃</translation>
    </message>
    <message>
        <source>默认预警温度值 设置</source>
        <translation>Set default warning temperature</translation>
    </message>
    <message>
        <source>温度报警On延迟</source>
        <translation>Alarm on delay</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>s</translation>
    </message>
    <message>
        <source>温度报警On延迟 设置</source>
        <translation>Set alarm on delay</translation>
    </message>
    <message>
        <source>温度报警Off延迟</source>
        <translation>Alarm off delay</translation>
    </message>
    <message>
        <source>温度报警Off延迟 设置</source>
        <translation>Set alarm off delay</translation>
    </message>
    <message>
        <source>温度报警</source>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>0 = 手动控制断开</source>
        <translation>0 = manual, open</translation>
    </message>
    <message>
        <source>1 = 手动控制吸合</source>
        <translation>1 = manual, closed</translation>
    </message>
    <message>
        <source>2 = 部分高于预警值</source>
        <translation>2 = any &gt; warning</translation>
    </message>
    <message>
        <source>3 = 全部高于预警值</source>
        <translation>3 = all &gt; warning</translation>
    </message>
    <message>
        <source>4 = 部分低于预警值</source>
        <translation>4 = any &lt; warning</translation>
    </message>
    <message>
        <source>5 = 全部低于预警值</source>
        <translation>5 = all &lt; warning</translation>
    </message>
    <message>
        <source>温度报警 设置</source>
        <translation>Set alarm mode</translation>
    </message>
    <message>
        <source>无效温度值</source>
        <translation>Invalid value</translation>
    </message>
    <message>
        <source>无效温度值 设置</source>
        <translation>Set invalid value</translation>
    </message>
    <message>
        <source>NTC电阻 K值</source>
        <translation>NTC resistance</translation>
    </message>
    <message>
        <source> KΩ</source>
        <translation> kΩ</translation>
    </message>
    <message>
        <source>NTC电阻 K值 设置</source>
        <translation>Set NTC resistance</translation>
    </message>
    <message>
        <source>NTC电阻 B值</source>
        <translation>NTC B value</translation>
    </message>
    <message>
        <source>NTC电阻 B值 设置</source>
        <translation>Set NTC B value</translation>
    </message>
    <message>
        <source>参与温度报警</source>
        <translation>Alarm channels</translation>
    </message>
    <message>
        <source>第1路</source>
        <translation>Ch 1</translation>
    </message>
    <message>
        <source>参与温度报警 第1路</source>
        <translation>Temperature alarm channel 1</translation>
    </message>
    <message>
        <source>第2路</source>
        <translation>Ch 2</translation>
    </message>
    <message>
        <source>参与温度报警 第2路</source>
        <translation>Temperature alarm channel 2</translation>
    </message>
    <message>
        <source>第3路</source>
        <translation>Ch 3</translation>
    </message>
    <message>
        <source>参与温度报警 第3路</source>
        <translation>Temperature alarm channel 3</translation>
    </message>
    <message>
        <source>第4路</source>
        <translation>Ch 4</translation>
    </message>
    <message>
        <source>参与温度报警 第4路</source>
        <translation>Temperature alarm channel 4</translation>
    </message>
    <message>
        <source>第5路</source>
        <translation>Ch 5</translation>
    </message>
    <message>
        <source>参与温度报警 第5路</source>
        <translation>Temperature alarm channel 5</translation>
    </message>
    <message>
        <source>第6路</source>
        <translation>Ch 6</translation>
    </message>
    <message>
        <source>参与温度报警 第6路</source>
        <translation>Temperature alarm channel 6</translation>
    </message>
    <message>
        <source>第7路</source>
        <translation>Ch 7</translation>
    </message>
    <message>
        <source>参与温度报警 第7路</source>
        <translation>Temperature alarm channel 7</translation>
    </message>
    <message>
        <source>第8路</source>
        <translation>Ch 8</translation>
    </message>
    <message>
        <source>参与温度报警 第8路</source>
        <translation>Temperature alarm channel 8</translation>
    </message>
    <message>
        <source>第9路</source>
        <translation>Ch 9</translation>
    </message>
    <message>
        <source>参与温度报警 第9路</source>
        <translation>Temperature alarm channel 9</translation>
    </message>
    <message>
        <source>第10路</source>
        <translation>Ch 10</translation>
    </message>
    <message>
        <source>参与温度报警 第10路</source>
        <translation>Temperature alarm channel 10</translation>
    </message>
    <message>
        <source>第11路</source>
        <translation>Ch 11</translation>
    </message>
    <message>
        <source>参与温度报警 第11路</source>
        <translation>Temperature alarm channel 11</translation>
    </message>
    <message>
        <source>第12路</source>
        <translation>Ch 12</translation>
    </message>
    <message>
        <source>参与温度报警 第12路</source>
        <translation>Temperature alarm channel 12</translation>
    </message>
    <message>
        <source>第13路</source>
        <translation>Ch 13</translation>
    </message>
    <message>
        <source>参与温度报警 第13路</source>
        <translation>Temperature alarm channel 13</translation>
    </message>
    <message>
        <source>第14路</source>
        <translation>Ch 14</translation>
    </message>
    <message>
        <source>参与温度报警 第14路</source>
        <translation>Temperature alarm channel 14</translation>
    </message>
    <message>
        <source>第15路</source>
        <translation>Ch 15</translation>
    </message>
    <message>
        <source>参与温度报警 第15路</source>
        <translation>Temperature alarm channel 15</translation>
    </message>
    <message>
        <source>第16路</source>
        <translation>Ch 16</translation>
    </message>
    <message>
        <source>参与温度报警 第16路</source>
        <translation>Temperature alarm channel 16</translation>
    </message>
    <message>
        <source>参与温度报警 设置</source>
        <translation>Set temperature alarm channels</translation>
    </message>
    <message>
        <source>单独设置预警温度值 x 0.1℃ </source>
        <translation>Warning temperature per channel x 0.1℃ </translation>
    </message>
    <message>
        <source>单独设置预警温度值 第1路</source>
        <translation>Warning temperature channel 1</translation>
    </message>
    <message>
        <source>设置第1路</source>
        <translation>Set ch. 1</translation>
    </message>
    <message>
        <source>单独设置预警温度值 第2路</source>
        <translation>Warning temperature channel 2</translation>
    </message>
    <message>
        <source>设置第2路</source>
        <translation>Set ch. 2</translation>
    </message>
    <message>
        <source>单独设置预警温度值 第3路</source>
        <translation>Warning temperature channel 3</translation>
    </message>
    <message>
        <source>设置第3路</source>
        <translation>Set ch. 3</translation>
    </message>
    <message>
        <source>单独设置预警温度值 第4路</source>
        <translation>Warning temperature channel 4</translation>
    </message>
    <message>
        <source>设置第4路</source>
        <translation>Set ch. 4</translation>
    </message>
    <message>
        <source>单独设置预警温度值 第5路</source>
        <translation>Warning temperature channel 5</translation>
    </message>
    <message>
        <source>设置第5路</source>
        <translation>Set ch. 5</translation>
    </message>
    <message>
        <source>单独设置预警温度值 第6路</source>
        <translation>Warning temperature channel 6</translation>
    </message>
    <message>
        <source>设置第6路</source>
        <translation>Set ch. 6</translation>
    </message>
    <message>
        <source>单独设置预警温度值 第7路</source>
        <translation>Warning temperature channel 7</translation>
    </message>
    <message>
        <source>设置第7路</source>
        <translation>Set ch. 7</translation>
    </message>
    <message>
        <source>单独设置预警温度值 第8路</source>
        <translation>Warning temperature channel 8</translation>
    </message>
    <message>
        <source>设置第8路</source>
        <translation>Set ch. 8</translation>
    </message>
    <message>
        <source>单独设置预警温度值 第9路</source>
        <translation>Warning temperature channel 9</translation>
    </message>
    <message>
        <source>设置第9路</source>
        <translation>Set ch. 9</translation>
    </message>
    <message>
        <source>单独设置预警温度值 第10路</source>
        <translation>Warning temperature channel 10</translation>
    </message>
    <message>
        <source>设置第10路</source>
        <translation>Set ch. 10</translation>
    </message>
    <message>
        <source>单独设置预警温度值 第11路</source>
        <translation>Warning temperature channel 11</translation>
    </message>
    <message>
        <source>设置第11路</source>
        <translation>Set ch. 11</translation>
    </message>
    <message>
        <source>单独设置预警温度值 第12路</source>
        <translation>Warning temperature channel 12</translation>
    </message>
    <message>
        <source>设置第12路</source>
        <translation>Set ch. 12</translation>
    </message>
    <message>
        <source>单独设置预警温度值 第13路</source>
        <translation>Warning temperature channel 13</translation>
    </message>
    <message>
        <source>设置第13路</source>
        <translation>Set ch. 13</translation>
    </message>
    <message>
        <source>单独设置预警温度值 第14路</source>
        <translation>Warning temperature channel 14</translation>
    </message>
    <message>
        <source>设置第14路</source>
        <translation>Set ch. 14</translation>
    </message>
    <message>
        <source>单独设置预警温度值 第15路</source>
        <translation>Warning temperature channel 15</translation>
    </message>
    <message>
        <source>设置第15路</source>
        <translation>Set ch. 15</translation>
    </message>
    <message>
        <source>单独设置预警温度值 第16路</source>
        <translation>Warning temperature channel 16</translation>
    </message>
    <message>
        <source>设置第16路</source>
        <translation>Set ch. 16</translation>
    </message>
    <message>
        <source>电流(或电压)报警参数设置，单位 uA(或mV)，数值范围0 ~ 32767</source>
        <translation>Current (voltage) alarm limits in uA (mV), range 0 ~ 32767</translation>
    </message>
    <message>
        <source>通道1报警值</source>
        <translation>Channel 1</translation>
    </message>
    <message>
        <source>通道1报警值 上限</source>
        <translation>Channel 1 upper limit</translation>
    </message>
    <message>
        <source>设置上限</source>
        <translation>Set high</translation>
    </message>
    <message>
        <source>通道1报警值 设置上限</source>
        <translation>Set channel 1 upper limit</translation>
    </message>
    <message>
        <source>通道1报警值 下限</source>
        <translation>Channel 1 lower limit</translation>
    </message>
    <message>
        <source>设置下限</source>
        <translation>Set low</translation>
    </message>
    <message>
        <source>通道1报警值 设置下限</source>
        <translation>Set channel 1 lower limit</translation>
    </message>
    <message>
        <source>通道2报警值</source>
        <translation>Channel 2</translation>
    </message>
    <message>
        <source>通道2报警值 上限</source>
        <translation>Channel 2 upper limit</translation>
    </message>
    <message>
        <source>通道2报警值 设置上限</source>
        <translation>Set channel 2 upper limit</translation>
    </message>
    <message>
        <source>通道2报警值 下限</source>
        <translation>Channel 2 lower limit</translation>
    </message>
    <message>
        <source>通道2报警值 设置下限</source>
        <translation>Set channel 2 lower limit</translation>
    </message>
    <message>
        <source>通道3报警值</source>
        <translation>Channel 3</translation>
    </message>
    <message>
        <source>通道3报警值 上限</source>
        <translation>Channel 3 upper limit</translation>
    </message>
    <message>
        <source>通道3报警值 设置上限</source>
        <translation>Set channel 3 upper limit</translation>
    </message>
    <message>
        <source>通道3报警值 下限</source>
        <translation>Channel 3 lower limit</translation>
    </message>
    <message>
        <source>通道3报警值 设置下限</source>
        <translation>Set channel 3 lower limit</translation>
    </message>
    <message>
        <source>通道4报警值</source>
        <translation>Channel 4</translation>
    </message>
    <message>
        <source>通道4报警值 上限</source>
        <translation>Channel 4 upper limit</translation>
    </message>
    <message>
        <source>通道4报警值 设置上限</source>
        <translation>Set channel 4 upper limit</translation>
    </message>
    <message>
        <source>通道4报警值 下限</source>
        <translation>Channel 4 lower limit</translation>
    </message>
    <message>
        <source>通道4报警值 设置下限</source>
        <translation>Set channel 4 lower limit</translation>
    </message>
    <message>
        <source>通道5报警值</source>
        <translation>Channel 5</translation>
    </message>
    <message>
        <source>通道5报警值 上限</source>
        <translation>Channel 5 upper limit</translation>
    </message>
    <message>
        <source>通道5报警值 设置上限</source>
        <translation>Set channel 5 upper limit</translation>
    </message>
    <message>
        <source>通道5报警值 下限</source>
        <translation>Channel 5 lower limit</translation>
    </message>
    <message>
        <source>通道5报警值 设置下限</source>
        <translation>Set channel 5 lower limit</translation>
    </message>
    <message>
        <source>通道6报警值</source>
        <translation>Channel 6</translation>
    </message>
    <message>
        <source>通道6报警值 上限</source>
        <translation>Channel 6 upper limit</translation>
    </message>
    <message>
        <source>通道6报警值 设置上限</source>
        <translation>Set channel 6 upper limit</translation>
    </message>
    <message>
        <source>通道6报警值 下限</source>
        <translation>Channel 6 lower limit</translation>
    </message>
    <message>
        <source>通道6报警值 设置下限</source>
        <translation>Set channel 6 lower limit</translation>
    </message>
    <message>
        <source>模拟量报警，继电器动作延迟时间</source>
        <translation>Analog alarm relay delays</translation>
    </message>
    <message>
        <source>超出范围，延时</source>
        <translation>Out of range</translation>
    </message>
    <message>
        <source>秒闭合</source>
        <translation>s, close</translation>
    </message>
    <message>
        <source>超出范围，延时 设置</source>
        <translation>Set out-of-range delay</translation>
    </message>
    <message>
        <source>恢复正常，延时</source>
        <translation>Back in range</translation>
    </message>
    <message>
        <source>秒断开</source>
        <translation>s, open</translation>
    </message>
    <message>
        <source>恢复正常，延时 设置</source>
        <translation>Set back-in-range delay</translation>
    </message>
    <message>
        <source>选择参与模拟量报警的通道</source>
        <translation>Channels in the analog alarm</translation>
    </message>
    <message>
        <source>选择参与模拟量报警的通道 第1路</source>
        <translation>Analog alarm channel 1</translation>
    </message>
    <message>
        <source>选择参与模拟量报警的通道 第2路</source>
        <translation>Analog alarm channel 2</translation>
    </message>
    <message>
        <source>选择参与模拟量报警的通道 第3路</source>
        <translation>Analog alarm channel 3</translation>
    </message>
    <message>
        <source>选择参与模拟量报警的通道 第4路</source>
        <translation>Analog alarm channel 4</translation>
    </message>
    <message>
        <source>选择参与模拟量报警的通道 第5路</source>
        <translation>Analog alarm channel 5</translation>
    </message>
    <message>
        <source>选择参与模拟量报警的通道 第6路</source>
        <translation>Analog alarm channel 6</translation>
    </message>
    <message>
        <source>选择参与模拟量报警的通道 设置</source>
        <translation>Set analog alarm channels</translation>
    </message>
    <message>
        <source>选中采集0-10V电压/否则采集20mA电流</source>
        <translation>Ticked: 0-10 V voltage, else 20 mA current</translation>
    </message>
    <message>
        <source>选中采集0-10V电压/否则采集20mA电流 第1路</source>
        <translation>Voltage input channel 1</translation>
    </message>
    <message>
        <source>选中采集0-10V电压/否则采集20mA电流 第2路</source>
        <translation>Voltage input channel 2</translation>
    </message>
    <message>
        <source>选中采集0-10V电压/否则采集20mA电流 第3路</source>
        <translation>Voltage input channel 3</translation>
    </message>
    <message>
        <source>选中采集0-10V电压/否则采集20mA电流 第4路</source>
        <translation>Voltage input channel 4</translation>
    </message>
    <message>
        <source>选中采集0-10V电压/否则采集20mA电流 第5路</source>
        <translation>Voltage input channel 5</translation>
    </message>
    <message>
        <source>选中采集0-10V电压/否则采集20mA电流 第6路</source>
        <translation>Voltage input channel 6</translation>
    </message>
    <message>
        <source>选中采集0-10V电压/否则采集20mA电流 设置</source>
        <translation>Set voltage inputs</translation>
    </message>
    <message>
        <source>备份参数…</source>
        <translation>Back up...</translation>
    </message>
    <message>
        <source>备份参数</source>
        <translation>Back up</translation>
    </message>
    <message>
        <source>恢复参数…</source>
        <translation>Restore...</translation>
    </message>
    <message>
        <source>恢复参数</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>批量克隆…</source>
        <translation>Clone...</translation>
    </message>
    <message>
        <source>批量克隆</source>
        <translation>Clone</translation>
    </message>
</context>
<context>
    <name>velt</name>
    <message>
        <source>版本V1.0.4A28</source>
        <translation>Version V1.0.4A28</translation>
    </message>
    <message>
        <source>无效 </source>
        <translation>Inval.</translation>
    </message>
    <message>
        <source>发送:%-6d <byte value="xd"/>
收到:%-6d <byte value="xd"/>
超时:%-6d</source>
        <translation>Sent:%-6d <byte value="xd"/>
Recv:%-6d <byte value="xd"/>
T/O :%-6d</translation>
    </message>
    <message>
        <source>温度刻度0.1℃     *代表报警使能     H代表超过报警温度</source>
        <translation>Unit 0.1℃     * alarm enabled     H above alarm temp.</translation>
    </message>
    <message>
        <source>温度刻度0.1℃     *代表报警使能     H代表超过%.1f ℃</source>
        <translation>Unit 0.1℃     * alarm enabled     H above %.1f ℃</translation>
    </message>
    <message>
        <source>型号:</source>
        <translation>Model:</translation>
    </message>
</context>
<context>
    <name>velt::AlarmNotifier</name>
    <message numerus="yes">
        <source>模块 %1：%n 路报警</source>
        <translation>
            <numerusform>Module %1: %n alarm</numerusform>
            <numerusform>Module %1: %n alarms</numerusform>
        </translation>
    </message>
    <message>
        <source>模块 %1：报警已解除</source>
        <translation>Module %1: alarms cleared</translation>
    </message>
    <message>
        <source>模块 %1：采样已停止，报警状态未知</source>
        <translation>Module %1: sampling stopped, alarm state unknown</translation>
    </message>
</context>
<context>
    <name>velt::LinkStatus</name>
    <message>
        <source>串口设备已断开，等待重新连接…</source>
        <translation>The serial device is disconnected; waiting for it to return...</translation>
    </message>
    <message>
        <source>串口设备已重新连接</source>
        <translation>The serial device is back</translation>
    </message>
    <message>
        <source>与网关的连接已断开，等待重新连接…</source>
        <translation>The connection to the gateway is lost, waiting to reconnect…</translation>
    </message>
    <message>
        <source>已重新连接到网关</source>
        <translation>Connected to the gateway again</translation>
    </message>
</context>
<context>
    <name>velt::OpenError</name>
    <message>
        <source>%1 对应的设备 %2 不存在。</source>
        <translation>The device %2 for %1 does not exist.</translation>
    </message>
    <message>
        <source>请检查适配器是否已插好并在端口列表中选择它，或用 velt --port %1=设备 重新启动。</source>
        <translation>Check that the adapter is plugged in and choose it in the port list, or restart with velt --port %1=DEVICE.</translation>
    </message>
    <message>
        <source>设备 %1 不存在。</source>
        <translation>The device %1 does not exist.</translation>
    </message>
    <message>
        <source>请检查适配器是否已插好，然后在端口列表中重新选择它。</source>
        <translation>Check that the adapter is plugged in, then choose it again in the port list.</translation>
    </message>
    <message>
        <source>没有打开 %1 的权限。</source>
        <translation>No permission to open %1.</translation>
    </message>
    <message>
        <source>请检查设备的访问权限：ls -l %1</source>
        <translation>Check the access rights of the device: ls -l %1</translation>
    </message>
    <message>
        <source>用户 %1 已在 %2 组中，但这次登录还没有这个组。</source>
        <translation>User %1 is in the group %2, but this login does not have it yet.</translation>
    </message>
    <message>
        <source>请注销并重新登录，然后再试。</source>
        <translation>Please log out and in again, then retry.</translation>
    </message>
    <message>
        <source>请把用户加入 %1 组：sudo usermod -aG %1 %2</source>
        <translation>Add the user to the group %1: sudo usermod -aG %1 %2</translation>
    </message>
    <message>
        <source>然后注销并重新登录，新的组在新的登录中才生效。</source>
        <translation>Then log out and in again: a new group takes effect only in a new login.</translation>
    </message>
    <message>
        <source>%1 正被另一个程序使用。</source>
        <translation>%1 is in use by another program.</translation>
    </message>
    <message>
        <source>%1 正被另一个程序使用：%2。</source>
        <translation>%1 is in use by another program: %2.</translation>
    </message>
    <message>
        <source>请先在该程序中停止通信或关闭它，然后再试。</source>
        <translation>Stop the communication in that program or close it, then retry.</translation>
    </message>
    <message>
        <source>%1 是一个目录，不是串口设备。</source>
        <translation>%1 is a folder, not a serial device.</translation>
    </message>
    <message>
        <source>%1 不是串口设备。</source>
        <translation>%1 is not a serial device.</translation>
    </message>
    <message>
        <source>请选择一个串口设备，例如 /dev/ttyUSB0 或 /dev/serial/by-id/ 下的设备。</source>
        <translation>Choose a serial device, for example /dev/ttyUSB0 or one under /dev/serial/by-id/.</translation>
    </message>
    <message>
        <source>打开 %1 时出错：%2</source>
        <translation>Error opening %1: %2</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>unknown error</translation>
    </message>
    <message>
        <source>%1（进程号 %2）</source>
        <translation>%1 (process %2)</translation>
    </message>
    <message>
        <source>串口打开失败！</source>
        <translation>Cannot open the serial port!</translation>
    </message>
    <message>
        <source>网络连接失败！</source>
        <translation>Cannot connect over the network!</translation>
    </message>
    <message>
        <source>%1 不是有效的网络地址（%2）。</source>
        <translation>%1 is not a valid network endpoint (%2).</translation>
    </message>
    <message>
        <source>请写成 tcp://主机[:端口] 或 rtu+tcp://主机:端口，IPv6 地址加方括号。</source>
        <translation>Write it as tcp://HOST[:PORT] or rtu+tcp://HOST:PORT, with an IPv6 address in brackets.</translation>
    </message>
    <message>
        <source>%1 拒绝了连接：该端口上没有服务在监听。</source>
        <translation>%1 refused the connection: nothing listens on that port.</translation>
    </message>
    <message>
        <source>请检查网关是否已开机、端口号是否正确。</source>
        <translation>Check that the gateway is switched on and the port number is right.</translation>
    </message>
    <message>
        <source>找不到 %1 中的主机名。</source>
        <translation>The host name in %1 cannot be found.</translation>
    </message>
    <message>
        <source>请检查主机名，或改用 IP 地址。</source>
        <translation>Check the host name, or use the IP address instead.</translation>
    </message>
    <message>
        <source>无法到达 %1：网络不可达。</source>
        <translation>%1 cannot be reached: the network is unreachable.</translation>
    </message>
    <message>
        <source>请检查网线和本机的网络设置。</source>
        <translation>Check the network cable and this computer&apos;s network settings.</translation>
    </message>
    <message>
        <source>%1 在 3 秒内没有响应连接。</source>
        <translation>%1 did not accept the connection within 3 seconds.</translation>
    </message>
    <message>
        <source>请检查网关是否已开机、地址是否正确。</source>
        <translation>Check that the gateway is switched on and the address is right.</translation>
    </message>
    <message>
        <source>%1 重置了连接。</source>
        <translation>%1 reset the connection.</translation>
    </message>
    <message>
        <source>连接 %1 时出错：%2</source>
        <translation>Error connecting to %1: %2</translation>
    </message>
</context>
<context>
    <name>velt::PortCatalog</name>
    <message>
        <source>（未连接）</source>
        <translation> (not connected)</translation>
    </message>
</context>
<context>
    <name>velt::RecordingReader</name>
    <message>
        <source>%1 个字段，标题行有 %2 个</source>
        <translation>%1 fields where the heading line has %2</translation>
    </message>
    <message>
        <source>“%1” 不是时间</source>
        <translation>“%1” is not a time</translation>
    </message>
    <message>
        <source>状态 “%1” 未知</source>
        <translation>unknown status “%1”</translation>
    </message>
    <message>
        <source>“%1” 不是数值</source>
        <translation>“%1” is not a number</translation>
    </message>
    <message>
        <source>第 %1 行：%2</source>
        <translation>line %1: %2</translation>
    </message>
    <message>
        <source>不是 velt 的记录文件</source>
        <translation>not a velt recording</translation>
    </message>
    <message>
        <source>不是 velt 的记录文件（缺少列 %1）</source>
        <translation>not a velt recording (no column %1)</translation>
    </message>
    <message>
        <source>引号未闭合</source>
        <translation>a quote is not closed</translation>
    </message>
    <message>
        <source>文件是空的</source>
        <translation>the file is empty</translation>
    </message>
    <message>
        <source>不是 velt 的报警文件</source>
        <translation>not an alarm file of velt</translation>
    </message>
    <message>
        <source>不是报警记录行</source>
        <translation>not a row of an alarm file</translation>
    </message>
    <message>
        <source>行长超过 %1 KB，不是记录行</source>
        <translation>a line longer than %1 KB is not a row of a recording</translation>
    </message>
    <message>
        <source>连续 %1 个空行，不是记录</source>
        <translation>%1 blank lines in a row: not a recording</translation>
    </message>
    <message>
        <source>只有标题行，没有数据行</source>
        <translation>only the heading, no rows</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>no such file</translation>
    </message>
    <message>
        <source>这是一个文件夹，不是记录文件</source>
        <translation>this is a folder, not a recording</translation>
    </message>
    <message>
        <source>这是一个设备，不是记录文件</source>
        <translation>this is a device, not a recording</translation>
    </message>
    <message>
        <source>这是一个管道（FIFO），不是记录文件</source>
        <translation>this is a pipe (FIFO), not a recording</translation>
    </message>
    <message>
        <source>这是一个套接字，不是记录文件</source>
        <translation>this is a socket, not a recording</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
</context>
<context>
    <name>velt::alarms</name>
    <message>
        <source>%1 无效</source>
        <translation>%1 invalid</translation>
    </message>
    <message numerus="yes">
        <source>报警 %n 路：</source>
        <translation>
            <numerusform>%n alarm: </numerusform>
            <numerusform>%n alarms: </numerusform>
        </translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>温度高</source>
        <translation>Temperature high</translation>
    </message>
    <message>
        <source>高于上限</source>
        <translation>Above upper limit</translation>
    </message>
    <message>
        <source>低于下限</source>
        <translation>Below lower limit</translation>
    </message>
    <message>
        <source>传感器无效</source>
        <translation>Sensor invalid</translation>
    </message>
    <message>
        <source>报警</source>
        <translation>Raised</translation>
    </message>
    <message>
        <source>恢复</source>
        <translation>Cleared</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>采样停止</source>
        <translation>sampling stopped</translation>
    </message>
    <message>
        <source>模块无应答</source>
        <translation>module does not answer</translation>
    </message>
</context>
<context>
    <name>velt::describeFrame</name>
    <message>
        <source>写 线圈 %1 = %2</source>
        <translation>write coil %1 = %2</translation>
    </message>
    <message>
        <source>写 %1 = 0x%2</source>
        <translation>write %1 = 0x%2</translation>
    </message>
    <message>
        <source>请求 (%1 字节)</source>
        <translation>request (%1 bytes)</translation>
    </message>
    <message>
        <source>读 %1 (0)</source>
        <translation>read %1 (0)</translation>
    </message>
    <message>
        <source>读 %1..%2 (%3)</source>
        <translation>read %1..%2 (%3)</translation>
    </message>
    <message>
        <source>请求 功能码 0x%1</source>
        <translation>request function 0x%1</translation>
    </message>
    <message>
        <source>超时</source>
        <translation>time-out</translation>
    </message>
    <message>
        <source>地址错误</source>
        <translation>wrong address</translation>
    </message>
    <message>
        <source>地址错误 (%1)</source>
        <translation>wrong address (%1)</translation>
    </message>
    <message>
        <source>功能码错误</source>
        <translation>wrong function</translation>
    </message>
    <message>
        <source>功能码错误 (0x%1)</source>
        <translation>wrong function (0x%1)</translation>
    </message>
    <message>
        <source>异常 %1</source>
        <translation>exception %1</translation>
    </message>
    <message>
        <source>异常</source>
        <translation>exception</translation>
    </message>
    <message>
        <source>不完整 (%1 字节)</source>
        <translation>incomplete (%1 bytes)</translation>
    </message>
    <message>
        <source>字节数过大</source>
        <translation>byte count too large</translation>
    </message>
    <message>
        <source>字节数过大 (%1)</source>
        <translation>byte count too large (%1)</translation>
    </message>
    <message>
        <source>CRC 错误</source>
        <translation>CRC error</translation>
    </message>
    <message>
        <source>字节数不符</source>
        <translation>byte count mismatch</translation>
    </message>
    <message>
        <source>字节数不符 (%1)</source>
        <translation>byte count mismatch (%1)</translation>
    </message>
    <message>
        <source>回显不符</source>
        <translation>echo mismatch</translation>
    </message>
    <message>
        <source>回显不符 </source>
        <translation>echo mismatch </translation>
    </message>
    <message>
        <source>应答 %1 字节</source>
        <translation>answer %1 bytes</translation>
    </message>
    <message>
        <source>回显 </source>
        <translation>echo </translation>
    </message>
    <message>
        <source>应答 (%1 字节)</source>
        <translation>answer (%1 bytes)</translation>
    </message>
    <message>
        <source>应答 %1 字节: %2</source>
        <translation>answer %1 bytes: %2</translation>
    </message>
    <message>
        <source>应答 %1..%2: %3</source>
        <translation>answer %1..%2: %3</translation>
    </message>
    <message>
        <source>%1 (异常 %2)</source>
        <translation>%1 (exception %2)</translation>
    </message>
</context>
<context>
    <name>velt::gateway</name>
    <message>
        <source>网关：通往目标模块的路径不可用</source>
        <translation>Gateway: no path to the target module</translation>
    </message>
    <message>
        <source>网关：目标模块无应答</source>
        <translation>Gateway: the target module did not respond</translation>
    </message>
</context>
<context>
    <name>velt::monitor::RecorderWriter</name>
    <message>
        <source>无法打开记录文件 %1：%2</source>
        <translation>Cannot open the recording file %1: %2</translation>
    </message>
    <message>
        <source>无法写入记录文件 %1：%2</source>
        <translation>Cannot write the recording file %1: %2</translation>
    </message>
    <message>
        <source>记录文件 %1 已不存在（文件夹被删除或驱动器已断开），记录已停止</source>
        <translation>The recording file %1 is gone (folder deleted or drive removed); recording stopped</translation>
    </message>
    <message>
        <source>无法写入记录文件 %1：%2，记录已停止</source>
        <translation>Cannot write the recording file %1: %2; recording stopped</translation>
    </message>
    <message>
        <source>磁盘已满</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>超出磁盘配额</source>
        <translation>the disk quota is exceeded</translation>
    </message>
    <message>
        <source>文件已达到允许的最大长度</source>
        <translation>the file has reached the largest size allowed</translation>
    </message>
    <message>
        <source>文件系统为只读</source>
        <translation>the file system is read-only</translation>
    </message>
    <message>
        <source>没有写入权限</source>
        <translation>no permission to write</translation>
    </message>
    <message>
        <source>文件夹不存在</source>
        <translation>the folder does not exist</translation>
    </message>
    <message>
        <source>路径中有一项不是文件夹</source>
        <translation>a part of the path is not a folder</translation>
    </message>
    <message>
        <source>这是一个文件夹</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>文件名太长</source>
        <translation>the file name is too long</translation>
    </message>
    <message>
        <source>输入/输出错误（驱动器可能已断开）</source>
        <translation>input/output error (the drive may have been disconnected)</translation>
    </message>
    <message>
        <source>驱动器已断开</source>
        <translation>the drive has been disconnected</translation>
    </message>
    <message>
        <source>文件已关闭</source>
        <translation>the file has been closed</translation>
    </message>
    <message>
        <source>系统错误 %1（%2）</source>
        <translation>system error %1 (%2)</translation>
    </message>
</context>
<context>
    <name>velt::params</name>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>异常%1</source>
        <translation>Exception %1</translation>
    </message>
    <message>
        <source>未应答</source>
        <translation>No answer</translation>
    </message>
    <message>
        <source>未发送</source>
        <translation>Not sent</translation>
    </message>
</context>
<context>
    <name>velt::settings::BackupTexts</name>
    <message>
        <source>参数备份 (*.json);;所有文件 (*)</source>
        <translation>Parameter backup (*.json);;All files (*)</translation>
    </message>
    <message>
        <source>保存参数备份</source>
        <translation>Save parameter backup</translation>
    </message>
    <message>
        <source>打开参数备份</source>
        <translation>Open parameter backup</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>备份文件：</source>
        <translation>Backup file:</translation>
    </message>
    <message>
        <source>寄存器 %1..%2：%3</source>
        <translation>registers %1..%2: %3</translation>
    </message>
    <message>
        <source>文件不能用于恢复，未写入任何参数。
%1</source>
        <translation>The file cannot be restored; nothing was written.
%1</translation>
    </message>
    <message>
        <source>参数与文件一致，未写入任何参数。</source>
        <translation>The parameters match the file; nothing was written.</translation>
    </message>
    <message>
        <source>读取模块失败（寄存器 %1..%2：%3），未写入任何参数。</source>
        <translation>Reading the module failed (registers %1..%2: %3); nothing was written.</translation>
    </message>
    <message>
        <source>模块未接受解除参数保护（寄存器 1：%1），未写入任何参数。</source>
        <translation>The module did not accept the unlock (register 1: %1); nothing was written.</translation>
    </message>
    <message>
        <source>回读时有寄存器与文件不一致（见“结果”列）。</source>
        <translation>Some registers differ from the file on read-back (see the &quot;Result&quot; column).</translation>
    </message>
    <message>
        <source>通讯参数已应答并立即生效，未能回读；请用新设置连接模块后再读取。</source>
        <translation>The communication settings were accepted and apply now, so they could not be read back; connect with the new settings and read again.</translation>
    </message>
    <message>
        <source>恢复完成：</source>
        <translation>Restore finished: </translation>
    </message>
    <message>
        <source>恢复未完成：</source>
        <translation>Restore not finished: </translation>
    </message>
    <message>
        <source>（各寄存器见“结果”列）</source>
        <translation> (see the &quot;Result&quot; column for each register)</translation>
    </message>
    <message>
        <source>模拟量输入类型（选中=0-10V）</source>
        <translation>Analog input type (set = 0-10 V)</translation>
    </message>
    <message>
        <source>继电器功能</source>
        <translation>Relay function</translation>
    </message>
    <message>
        <source>超出范围闭合延时（秒）</source>
        <translation>Out-of-range close delay (s)</translation>
    </message>
    <message>
        <source>恢复正常断开延时（秒）</source>
        <translation>Back-in-range open delay (s)</translation>
    </message>
    <message>
        <source>温度报警On延迟</source>
        <translation>Alarm on delay</translation>
    </message>
    <message>
        <source>参与模拟量报警的通道</source>
        <translation>Analog alarm channels</translation>
    </message>
    <message>
        <source>参与温度报警的通道</source>
        <translation>Temperature alarm channels</translation>
    </message>
    <message>
        <source>默认预警温度值 x 0.1℃</source>
        <translation>Default warning temperature x 0.1℃</translation>
    </message>
    <message>
        <source>温度报警Off延迟</source>
        <translation>Alarm off delay</translation>
    </message>
    <message>
        <source>温度报警模式</source>
        <translation>Temperature alarm mode</translation>
    </message>
    <message>
        <source>通讯参数（地址、波特率、校验）</source>
        <translation>Communication (address, baud, parity)</translation>
    </message>
    <message>
        <source>波特率 / 100</source>
        <translation>Baud / 100</translation>
    </message>
    <message>
        <source>无效温度值</source>
        <translation>Invalid value</translation>
    </message>
    <message>
        <source>NTC电阻 K值</source>
        <translation>NTC resistance</translation>
    </message>
    <message>
        <source>NTC电阻 B值</source>
        <translation>NTC B value</translation>
    </message>
    <message>
        <source>第%1路预警温度值 x 0.1℃</source>
        <translation>Channel %1 warning temperature x 0.1℃</translation>
    </message>
    <message>
        <source>通道%1上限报警值</source>
        <translation>Channel %1 upper limit</translation>
    </message>
    <message>
        <source>通道%1下限报警值</source>
        <translation>Channel %1 lower limit</translation>
    </message>
    <message>
        <source>相同</source>
        <translation>Same</translation>
    </message>
    <message>
        <source>未写入</source>
        <translation>Not written</translation>
    </message>
    <message>
        <source>写入失败（%1）</source>
        <translation>Write failed (%1)</translation>
    </message>
    <message>
        <source>已应答，未回读</source>
        <translation>Answered, not read back</translation>
    </message>
    <message>
        <source>已校验</source>
        <translation>Verified</translation>
    </message>
    <message>
        <source>回读不一致</source>
        <translation>Read-back differs</translation>
    </message>
    <message>
        <source>正在取消：当前写入结束后停止…</source>
        <translation>Cancelling: stops after the current write...</translation>
    </message>
    <message numerus="yes">
        <source>%n 个寄存器已写入并回读一致。</source>
        <translation>
            <numerusform>%n register written and read back equal.</numerusform>
            <numerusform>%n registers written and read back equal.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>寄存器 %1 写入失败（%2），已停止；之前已写入 %n 个寄存器。</source>
        <translation>
            <numerusform>Writing register %1 failed (%2); stopped after %n register written.</numerusform>
            <numerusform>Writing register %1 failed (%2); stopped after %n registers written.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已取消；之前已写入 %n 个寄存器。</source>
        <translation>
            <numerusform>Cancelled; %n register was written before.</numerusform>
            <numerusform>Cancelled; %n registers were written before.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>回读失败：已写入的 %n 个寄存器有应答，但未能校验。</source>
        <translation>
            <numerusform>Read-back failed: the %n register written answered but could not be verified.</numerusform>
            <numerusform>Read-back failed: the %n registers written answered but could not be verified.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>velt::windows::AlarmLogModel</name>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>数值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>限值</source>
        <translation>Limit</translation>
    </message>
    <message>
        <source>事件</source>
        <translation>Event</translation>
    </message>
    <message>
        <source>持续时间</source>
        <translation>Duration</translation>
    </message>
</context>
<context>
    <name>velt::windows::AlarmLogWindow</name>
    <message>
        <source>报警记录</source>
        <translation>Alarm log</translation>
    </message>
    <message>
        <source>仅显示活动报警</source>
        <translation>Active alarms only</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>保存为 CSV…</source>
        <translation>Save as CSV…</translation>
    </message>
    <message numerus="yes">
        <source>%n 条记录</source>
        <translation>
            <numerusform>%n entry</numerusform>
            <numerusform>%n entries</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，%n 路报警中</source>
        <translation>
            <numerusform>, %n alarm active</numerusform>
            <numerusform>, %n alarms active</numerusform>
        </translation>
    </message>
    <message>
        <source>保存报警记录</source>
        <translation>Save alarm log</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>无法保存 %1：%2</source>
        <translation>Cannot save %1: %2</translation>
    </message>
    <message>
        <source>模块</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>全部模块</source>
        <translation>All modules</translation>
    </message>
    <message>
        <source>地址 %1</source>
        <translation>Address %1</translation>
    </message>
</context>
<context>
    <name>velt::windows::AlarmTray</name>
    <message>
        <source>velt：状态未知</source>
        <translation>velt: state unknown</translation>
    </message>
    <message>
        <source>velt：无报警</source>
        <translation>velt: no alarm</translation>
    </message>
</context>
<context>
    <name>velt::windows::BackupDialog</name>
    <message>
        <source>备份参数</source>
        <translation>Back up</translation>
    </message>
    <message>
        <source>备份文件</source>
        <translation>Backup file</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>选择备份文件</source>
        <translation>Choose a backup file</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>重新读取</source>
        <translation>Read again</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>正在读取地址 %1 的模块参数…</source>
        <translation>Reading the parameters of the module at address %1...</translation>
    </message>
    <message>
        <source>读取失败（%1），不能备份。</source>
        <translation>Reading failed (%1); cannot back up.</translation>
    </message>
    <message>
        <source>已读取：型号 %1-%2，地址 %3。选择文件后保存。</source>
        <translation>Read: model %1-%2, address %3. Choose a file and save.</translation>
    </message>
    <message>
        <source>请先选择备份文件。</source>
        <translation>Please choose a backup file first.</translation>
    </message>
    <message>
        <source>保存失败：%1</source>
        <translation>Saving failed: %1</translation>
    </message>
    <message>
        <source>已保存到 %1</source>
        <translation>Saved to %1</translation>
    </message>
</context>
<context>
    <name>velt::windows::CloneDialog</name>
    <message>
        <source>批量克隆参数</source>
        <translation>Clone parameters</translation>
    </message>
    <message>
        <source>备份文件</source>
        <translation>Backup file</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>选择备份文件</source>
        <translation>Choose a backup file</translation>
    </message>
    <message>
        <source>载入</source>
        <translation>Load</translation>
    </message>
    <message>
        <source>模块地址</source>
        <translation>Module addresses</translation>
    </message>
    <message>
        <source>例如 1-10, 12, 15</source>
        <translation>e.g. 1-10, 12, 15</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>重启模块后生效</source>
        <translation>Apply after a restart</translation>
    </message>
    <message>
        <source>报告文件</source>
        <translation>Report file</translation>
    </message>
    <message>
        <source>克隆进度</source>
        <translation>Clone progress</translation>
    </message>
    <message>
        <source>各模块结果</source>
        <translation>Result per module</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>已写入</source>
        <translation>Written</translation>
    </message>
    <message>
        <source>已校验</source>
        <translation>Verified</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Detail</translation>
    </message>
    <message>
        <source>开始克隆</source>
        <translation>Start cloning</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>取消克隆</source>
        <translation>Cancel cloning</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>模块地址：</source>
        <translation>Module addresses:</translation>
    </message>
    <message>
        <source>同时写入：</source>
        <translation>Also write:</translation>
    </message>
    <message>
        <source>报告文件：</source>
        <translation>Report file:</translation>
    </message>
    <message>
        <source>每个模块保留自己的地址；每个模块先读取，只写入不同的参数，写后回读校验。</source>
        <translation>Each module keeps its own address; each is read first, only differing parameters are written and then read back.</translation>
    </message>
    <message>
        <source>选择一个备份文件，填写模块地址，然后开始。</source>
        <translation>Choose a backup file, enter the module addresses, then start.</translation>
    </message>
    <message>
        <source>文件：型号 %1-%2，保存于 %3。</source>
        <translation>File: model %1-%2, saved %3.</translation>
    </message>
    <message>
        <source>模块地址有误：%1</source>
        <translation>Wrong module addresses: %1</translation>
    </message>
    <message>
        <source>请填写报告文件。</source>
        <translation>Please enter a report file.</translation>
    </message>
    <message>
        <source>正在处理地址 %1（第 %2 个，共 %3 个）…</source>
        <translation>Working on address %1 (%2 of %3)...</translation>
    </message>
    <message>
        <source>通过</source>
        <translation>Passed</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>结束：%1 个通过，%2 个失败</source>
        <translation>Finished: %1 passed, %2 failed</translation>
    </message>
    <message>
        <source>。报告：%1</source>
        <translation>. Report: %1</translation>
    </message>
    <message>
        <source>。报告文件写入失败：%1</source>
        <translation>. Writing the report failed: %1</translation>
    </message>
    <message>
        <source>正在取消：当前写入结束后关闭…</source>
        <translation>Cancelling: closes after the current write...</translation>
    </message>
    <message numerus="yes">
        <source>将把 %1 写入 %n 个模块（地址 %2）。继续吗？</source>
        <translation>
            <numerusform>%1 will be written to %n module (address %2). Continue?</numerusform>
            <numerusform>%1 will be written to %n modules (addresses %2). Continue?</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>velt::windows::MainWindowAlarms</name>
    <message>
        <source>继电器 %1 吸合</source>
        <translation>Relay %1 energised</translation>
    </message>
    <message>
        <source>继电器 %1 释放</source>
        <translation>Relay %1 released</translation>
    </message>
    <message>
        <source>报警状态未知（模块无应答）；最后一次应答时：%1</source>
        <translation>Alarm state unknown (module silent); at its last answer: %1</translation>
    </message>
</context>
<context>
    <name>velt::windows::ModuleListModel</name>
    <message>
        <source>未询问</source>
        <translation>not asked</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>ok</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>离线</source>
        <translation>offline</translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>型号</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>报警</source>
        <translation>Alarms</translation>
    </message>
    <message>
        <source>最后应答</source>
        <translation>Last answer</translation>
    </message>
    <message>
        <source>周期</source>
        <translation>Period</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
</context>
<context>
    <name>velt::windows::ModuleListWindow</name>
    <message>
        <source>模块列表</source>
        <translation>Modules</translation>
    </message>
    <message>
        <source>添加地址</source>
        <translation>Add addresses</translation>
    </message>
    <message>
        <source>地址，例如 1,2,5-8</source>
        <translation>addresses, e.g. 1,2,5-8</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>移除所选</source>
        <translation>Remove selected</translation>
    </message>
    <message>
        <source>采样时模块列表不能更改；停止后再添加或移除。</source>
        <translation>The module list cannot change while sampling; stop to add or remove modules.</translation>
    </message>
    <message>
        <source>地址无效：%1</source>
        <translation>Invalid addresses: %1</translation>
    </message>
    <message>
        <source>至少保留一个模块。</source>
        <translation>At least one module stays in the list.</translation>
    </message>
</context>
<context>
    <name>velt::windows::PortList</name>
    <message>
        <source>添加网络端点…</source>
        <translation>Add a network endpoint…</translation>
    </message>
    <message>
        <source>网络端点（tcp://主机[:端口] 为 Modbus TCP 网关，rtu+tcp://主机:端口 为透明传输服务器）：</source>
        <translation>Network endpoint (tcp://HOST[:PORT] for a Modbus TCP gateway, rtu+tcp://HOST:PORT for a transparent serial server):</translation>
    </message>
    <message>
        <source>添加网络端点</source>
        <translation>Add a network endpoint</translation>
    </message>
    <message>
        <source>%1 不是有效的网络端点（%2）。
请写成 tcp://主机[:端口] 或 rtu+tcp://主机:端口：</source>
        <translation>%1 is not a valid network endpoint (%2).
Write it as tcp://HOST[:PORT] or rtu+tcp://HOST:PORT:</translation>
    </message>
</context>
<context>
    <name>velt::windows::RestoreDialog</name>
    <message>
        <source>恢复参数</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>备份文件</source>
        <translation>Backup file</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>选择备份文件</source>
        <translation>Choose a backup file</translation>
    </message>
    <message>
        <source>载入并比较</source>
        <translation>Load and compare</translation>
    </message>
    <message>
        <source>模块与文件的差异</source>
        <translation>Differences between module and file</translation>
    </message>
    <message>
        <source>寄存器</source>
        <translation>Register</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>模块值</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>文件值</source>
        <translation>File</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>重启模块后生效</source>
        <translation>Apply after a restart</translation>
    </message>
    <message>
        <source>恢复进度</source>
        <translation>Restore progress</translation>
    </message>
    <message>
        <source>仅显示差异</source>
        <translation>Differences only</translation>
    </message>
    <message>
        <source>写入差异</source>
        <translation>Write differences</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>取消恢复</source>
        <translation>Cancel the restore</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>同时恢复通讯参数（最后写入）：</source>
        <translation>Also restore communication (written last):</translation>
    </message>
    <message>
        <source>选择一个备份文件，载入后先显示与模块的差异。</source>
        <translation>Choose a backup file; loading it shows how the module differs first.</translation>
    </message>
    <message>
        <source>文件：型号 %1-%2，保存于 %3。正在读取地址 %4 的模块…</source>
        <translation>File: model %1-%2, saved %3. Reading the module at address %4...</translation>
    </message>
    <message>
        <source>读取模块失败（%1），未写入任何参数。</source>
        <translation>Reading the module failed (%1); nothing was written.</translation>
    </message>
    <message>
        <source>
注意：文件来自型号 %1-%2。</source>
        <translation>
Note: the file comes from model %1-%2.</translation>
    </message>
    <message>
        <source>将写入</source>
        <translation>To write</translation>
    </message>
    <message>
        <source>将随寄存器 %1 改变</source>
        <translation>Changes with register %1</translation>
    </message>
    <message>
        <source>不写（未勾选）</source>
        <translation>Not written (not ticked)</translation>
    </message>
    <message>
        <source>
通讯参数最后写入，模块重启后生效。</source>
        <translation>
The communication settings are written last and apply after a restart.</translation>
    </message>
    <message>
        <source>
通讯参数最后写入并立即生效，之后需用新设置连接模块。</source>
        <translation>
The communication settings are written last and apply at once; connect with the new settings afterwards.</translation>
    </message>
    <message>
        <source>
继续吗？</source>
        <translation>
Continue?</translation>
    </message>
    <message>
        <source>正在写入：%1 / %2</source>
        <translation>Writing: %1 / %2</translation>
    </message>
    <message>
        <source>正在读取模块并解除参数保护…</source>
        <translation>Reading the module and unlocking...</translation>
    </message>
    <message>
        <source>已随寄存器 %1 改变</source>
        <translation>Changed with register %1</translation>
    </message>
    <message>
        <source>正在取消：当前写入结束后关闭…</source>
        <translation>Cancelling: closes after the current write...</translation>
    </message>
    <message>
        <source>模块：型号 %1-%2，地址 %3。</source>
        <translation>Module: model %1-%2, address %3. </translation>
    </message>
    <message numerus="yes">
        <source>%n 个参数与文件不同；</source>
        <translation>
            <numerusform>%n parameter differs from the file; </numerusform>
            <numerusform>%n parameters differ from the file; </numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>恢复将改变 %n 个寄存器（灰色行不变）。</source>
        <translation>
            <numerusform>the restore will change %n register (grey rows stay as they are).</numerusform>
            <numerusform>the restore will change %n registers (grey rows stay as they are).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>将向地址 %1 的模块写入 %n 个寄存器（先解除参数保护）。</source>
        <translation>
            <numerusform>%n register will be written to the module at address %1 (after unlocking).</numerusform>
            <numerusform>%n registers will be written to the module at address %1 (after unlocking).</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>velt::windows::ScanDialog</name>
    <message>
        <source>奇校验</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>偶校验</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>约 %1 秒</source>
        <translation>about %1 s</translation>
    </message>
    <message>
        <source>约 %1 分 %2 秒</source>
        <translation>about %1 min %2 s</translation>
    </message>
    <message>
        <source>扫描总线</source>
        <translation>Scan the bus</translation>
    </message>
    <message>
        <source>再试其余波特率和校验方式</source>
        <translation>Also try the other baud rates and parities</translation>
    </message>
    <message>
        <source>对无应答的地址再以较长等待询问一遍（应答慢的模块）</source>
        <translation>Ask silent addresses again with a longer wait (slow modules)</translation>
    </message>
    <message>
        <source>找到第一个模块即停止</source>
        <translation>Stop at the first module found</translation>
    </message>
    <message>
        <source>开始扫描</source>
        <translation>Start scan</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>型号</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>模块通信设置</source>
        <translation>Module comm. settings</translation>
    </message>
    <message>
        <source>使用所选</source>
        <translation>Use selected</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>地址从</source>
        <translation>Addresses from</translation>
    </message>
    <message>
        <source>到</source>
        <translation>to</translation>
    </message>
    <message>
        <source>发送:%1  收到:%2  超时:%3</source>
        <translation>Sent: %1  Received: %2  Timed out: %3</translation>
    </message>
    <message>
        <source>地址 %1, %2, %3</source>
        <translation>address %1, %2, %3</translation>
    </message>
    <message>
        <source> (重启后生效)</source>
        <translation> (after a restart)</translation>
    </message>
    <message>
        <source>异常码 %1</source>
        <translation>exception code %1</translation>
    </message>
    <message>
        <source> (应答慢)</source>
        <translation> (slow to answer)</translation>
    </message>
    <message>
        <source>未找到模块。可把地址范围设为 1 到 247，并勾选“再试其余波特率和校验方式”，再扫描一次。</source>
        <translation>No module found. Set the addresses to 1 to 247, tick “Also try the other baud rates and parities” and scan again.</translation>
    </message>
    <message>
        <source>未找到模块。可勾选“再试其余波特率和校验方式”，再扫描一次。</source>
        <translation>No module found. Tick “Also try the other baud rates and parities” and scan again.</translation>
    </message>
    <message>
        <source>未找到模块。可把地址范围设为 1 到 247，再扫描一次。</source>
        <translation>No module found. Set the addresses to 1 to 247 and scan again.</translation>
    </message>
    <message>
        <source>未找到模块。请检查接线、模块的电源和所选串口。</source>
        <translation>No module found. Check the wiring, the module&apos;s power supply and the chosen serial port.</translation>
    </message>
    <message>
        <source>未找到模块</source>
        <translation>No module found</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>全部添加</source>
        <translation>Add all</translation>
    </message>
    <message numerus="yes">
        <source>正在扫描: %1 %2, 地址 %3, 已找到 %n 个模块</source>
        <translation>
            <numerusform>Scanning: %1 %2, address %3, %n module found</numerusform>
            <numerusform>Scanning: %1 %2, address %3, %n modules found</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>再次耐心询问: %1 %2, 地址 %3, 已找到 %n 个模块</source>
        <translation>
            <numerusform>Asking again, patiently: %1 %2, address %3, %n module found</numerusform>
            <numerusform>Asking again, patiently: %1 %2, address %3, %n modules found</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>找到 %n 个模块</source>
        <translation>
            <numerusform>%n module found</numerusform>
            <numerusform>%n modules found</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>正在扫描: 地址 %1, 已找到 %n 个模块</source>
        <translation>
            <numerusform>Scanning: address %1, %n module found</numerusform>
            <numerusform>Scanning: address %1, %n modules found</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>再次耐心询问: 地址 %1, 已找到 %n 个模块</source>
        <translation>
            <numerusform>Asking again, patiently: address %1, %n module found</numerusform>
            <numerusform>Asking again, patiently: address %1, %n modules found</numerusform>
        </translation>
    </message>
    <message>
        <source>未找到模块。请检查网关、网关与模块之间的接线和模块的电源。</source>
        <translation>No module found. Check the gateway, the wiring between the gateway and the modules, and the modules&apos; power.</translation>
    </message>
</context>
<context>
    <name>velt::windows::TrafficModel</name>
    <message>
        <source>发送</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>Recv</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>方向</source>
        <translation>Dir.</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Addr.</translation>
    </message>
    <message>
        <source>解读</source>
        <translation>Meaning</translation>
    </message>
    <message>
        <source>延迟</source>
        <translation>Latency</translation>
    </message>
    <message>
        <source>字节</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <source>TCP: %1</source>
        <translation>TCP: %1</translation>
    </message>
</context>
<context>
    <name>velt::windows::TrafficWindow</name>
    <message>
        <source>通信监视</source>
        <translation>Traffic monitor</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>暂停或继续列表</source>
        <translation>Pause or resume the list</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>清除列表</source>
        <translation>Clear the list</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>复制选中的帧</source>
        <translation>Copy the selected frames</translation>
    </message>
    <message>
        <source>保存…</source>
        <translation>Save...</translation>
    </message>
    <message>
        <source>保存为文本</source>
        <translation>Save as text</translation>
    </message>
    <message>
        <source>帧数</source>
        <translation>Frame count</translation>
    </message>
    <message>
        <source>帧列表</source>
        <translation>Frame list</translation>
    </message>
    <message>
        <source>选中帧的全部内容</source>
        <translation>The selected frame in full</translation>
    </message>
    <message>
        <source>选择一帧，这里显示它的全部内容</source>
        <translation>Select a frame to see all of it here</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>%1 帧（最多保留 %2 帧）</source>
        <translation>%1 frames (at most %2 kept)</translation>
    </message>
    <message>
        <source>，暂停中又收到 %1 帧</source>
        <translation>, %1 more arrived while paused</translation>
    </message>
    <message>
        <source>地址 %1</source>
        <translation>address %1</translation>
    </message>
    <message>
        <source>延迟 %1</source>
        <translation>latency %1</translation>
    </message>
    <message>
        <source>%1 字节:</source>
        <translation>%1 bytes:</translation>
    </message>
    <message>
        <source>文本 (*.txt)</source>
        <translation>Text (*.txt)</translation>
    </message>
    <message>
        <source>%1 字节（Modbus TCP，网络上的字节：MBAP 报头与 PDU）:</source>
        <translation>%1 bytes (Modbus TCP, as on the network: MBAP header and PDU):</translation>
    </message>
</context>
<context>
    <name>velt::windows::TrendWindow</name>
    <message>
        <source>趋势图</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>时间范围:</source>
        <translation>Span:</translation>
    </message>
    <message>
        <source>时间范围</source>
        <translation>Time span</translation>
    </message>
    <message>
        <source>1 分钟</source>
        <translation>1 minute</translation>
    </message>
    <message>
        <source>10 分钟</source>
        <translation>10 minutes</translation>
    </message>
    <message>
        <source>1 小时</source>
        <translation>1 hour</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>暂停或继续图表</source>
        <translation>Pause or resume the charts</translation>
    </message>
    <message>
        <source>复位缩放</source>
        <translation>Reset zoom</translation>
    </message>
    <message>
        <source>导出 PNG…</source>
        <translation>Export PNG...</translation>
    </message>
    <message>
        <source>导出 PNG</source>
        <translation>Export PNG</translation>
    </message>
    <message>
        <source>打开记录…</source>
        <translation>Open recording…</translation>
    </message>
    <message>
        <source>打开记录</source>
        <translation>Open recording</translation>
    </message>
    <message>
        <source>清除标记</source>
        <translation>Clear markers</translation>
    </message>
    <message>
        <source>拖动放大，右键缩小，单击放标记</source>
        <translation>Drag to zoom in, right-click to zoom out, click to place a marker</translation>
    </message>
    <message>
        <source>缩放说明</source>
        <translation>Zoom help</translation>
    </message>
    <message>
        <source>温度趋势图</source>
        <translation>Temperature trend</translation>
    </message>
    <message>
        <source>温度 ℃</source>
        <translation>Temperature ℃</translation>
    </message>
    <message>
        <source>模拟量趋势图</source>
        <translation>Analog trend</translation>
    </message>
    <message>
        <source>电流 mA / 电压 V</source>
        <translation>mA / V</translation>
    </message>
    <message>
        <source>温度</source>
        <translation>Temp.</translation>
    </message>
    <message>
        <source>模拟量</source>
        <translation>Analog</translation>
    </message>
    <message>
        <source>温度通道</source>
        <translation>Temperature channels</translation>
    </message>
    <message>
        <source>模拟量通道</source>
        <translation>Analog channels</translation>
    </message>
    <message>
        <source>全部温度</source>
        <translation>All temperatures</translation>
    </message>
    <message>
        <source>全部模拟量</source>
        <translation>All analog</translation>
    </message>
    <message>
        <source>显示 </source>
        <translation>Show </translation>
    </message>
    <message>
        <source>报警温度</source>
        <translation>Alarm temperature</translation>
    </message>
    <message>
        <source>上限/下限报警值（同色）</source>
        <translation>Upper/lower limits (same colour)</translation>
    </message>
    <message>
        <source>报警温度线</source>
        <translation>Alarm temperature line</translation>
    </message>
    <message>
        <source>报警值线</source>
        <translation>Limit lines</translation>
    </message>
    <message>
        <source>历史记录状态</source>
        <translation>History status</translation>
    </message>
    <message>
        <source>指针读数</source>
        <translation>Pointer read-out</translation>
    </message>
    <message>
        <source>标记读数</source>
        <translation>Marker read-out</translation>
    </message>
    <message>
        <source>趋势图表</source>
        <translation>Trend charts</translation>
    </message>
    <message>
        <source>报警温度 %1℃；各路报警温度（同色）</source>
        <translation>Warning temperature %1 ℃; channel warning temperatures (same colour)</translation>
    </message>
    <message>
        <source>各路报警温度（同色）</source>
        <translation>Channel warning temperatures (same colour)</translation>
    </message>
    <message>
        <source>报警温度 %1℃</source>
        <translation>Alarm temperature %1℃</translation>
    </message>
    <message>
        <source>历史: 最近 %1 个采样完整保存，更早的每 %2 秒合并为最小/最大值，占用 %3 MB</source>
        <translation>History: the last %1 samples in full, older ones as min/max per %2 s, %3 MB</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>指针 %1</source>
        <translation>Pointer %1</translation>
    </message>
    <message>
        <source>指针：把鼠标移到图上读数</source>
        <translation>Pointer: move the mouse over a chart to read values</translation>
    </message>
    <message>
        <source>标记：在图上单击放置标记 1 和 2</source>
        <translation>Markers: click on a chart to place markers 1 and 2</translation>
    </message>
    <message>
        <source>标记 1 %1，标记 2 %2，相差 %3 秒：%4</source>
        <translation>Marker 1 %1, marker 2 %2, %3 s apart: %4</translation>
    </message>
    <message>
        <source>标记 %1 %2：%3</source>
        <translation>Marker %1 %2: %3</translation>
    </message>
    <message>
        <source>记录 (*.csv);;所有文件 (*)</source>
        <translation>Recordings (*.csv);;All files (*)</translation>
    </message>
    <message>
        <source>无法打开记录文件 %1：%2</source>
        <translation>Cannot open the recording file %1: %2</translation>
    </message>
    <message>
        <source>无法打开记录 %1：%2</source>
        <translation>Cannot open the recording %1: %2</translation>
    </message>
    <message>
        <source>报警文件 %1 在第 %2 行损坏，只用此行之前的报警。
%3</source>
        <translation>The alarm file %1 is damaged at line %2; only the alarms before it are used.
%3</translation>
    </message>
    <message>
        <source>，报警来自记录中的标记</source>
        <translation>, alarms from the marks in the recording</translation>
    </message>
    <message>
        <source>（第 %1 行起未读）</source>
        <translation> (not read from line %1 on)</translation>
    </message>
    <message>
        <source>趋势图 - %1</source>
        <translation>Trend - %1</translation>
    </message>
    <message>
        <source>模块</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>地址 %1</source>
        <translation>Address %1</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 分 %2 秒</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1 分钟</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1 小时 %2 分</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>%1 小时</source>
        <translation>%1 h</translation>
    </message>
    <message>
        <source>%1  %2 至 %3（%4）</source>
        <translation>%1  %2 to %3 (%4)</translation>
    </message>
    <message>
        <source>记录 %1</source>
        <translation>Recording %1</translation>
    </message>
    <message>
        <source>正在读取记录 %1…</source>
        <translation>Reading the recording %1…</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>没有数据行</source>
        <translation>no rows</translation>
    </message>
    <message numerus="yes">
        <source>记录 %1 在第 %2 行损坏或不是记录行，只显示此行之前的 %n 行。
%3</source>
        <translation>
            <numerusform>The recording %1 is damaged at line %2 or that line is not a row of a recording; only the %n row before it is shown.
%3</numerusform>
            <numerusform>The recording %1 is damaged at line %2 or that line is not a row of a recording; only the %n rows before it are shown.
%3</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，报警来自 %1（%n 行）</source>
        <translation>
            <numerusform>, alarms from %1 (%n row)</numerusform>
            <numerusform>, alarms from %1 (%n rows)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>记录 %1：%n 行</source>
        <translation>
            <numerusform>Recording %1: %n row</numerusform>
            <numerusform>Recording %1: %n rows</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，其中 %n 行有测量值</source>
        <translation>
            <numerusform>, %n of them with measured values</numerusform>
            <numerusform>, %n of them with measured values</numerusform>
        </translation>
    </message>
</context>
</TS>
