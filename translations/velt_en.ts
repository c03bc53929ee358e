<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CVELTDlg</name>
    <message>
        <source>记录数据…</source>
        <translation>Record data...</translation>
    </message>
    <message>
        <source>停止记录</source>
        <translation>Stop recording</translation>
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
        <translation>Legend</translation>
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
        <translation>Analog inputs</translation>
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
        <translation>Record data...</translation>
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
        <translation>Scan bus…</translation>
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
        <translation>Back up…</translation>
    </message>
    <message>
        <source>备份参数</source>
        <translation>Back up parameters</translation>
    </message>
    <message>
        <source>恢复参数…</source>
        <translation>Restore…</translation>
    </message>
    <message>
        <source>恢复参数</source>
        <translation>Restore parameters</translation>
    </message>
    <message>
        <source>批量克隆…</source>
        <translation>Clone…</translation>
    </message>
    <message>
        <source>批量克隆</source>
        <translation>Clone to modules</translation>
    </message>
</context>
<context>
    <name>velt</name>
    <message>
        <source>版本V1.0.4A28</source>
        <translation>Version V1.0.4A28</translation>
    </message>
</context>
<context>
    <name>velt::LinkStatus</name>
    <message>
        <source>串口设备已断开，等待重新连接…</source>
        <translation>Serial device disconnected, waiting for it to come back…</translation>
    </message>
    <message>
        <source>串口设备已重新连接</source>
        <translation>Serial device reconnected</translation>
    </message>
</context>
<context>
    <name>velt::OpenError</name>
    <message>
        <source>%1 对应的设备 %2 不存在。</source>
        <translation>The device %2 behind %1 does not exist.</translation>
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
        <translation>Check the device&apos;s access rights: ls -l %1</translation>
    </message>
    <message>
        <source>用户 %1 已在 %2 组中，但这次登录还没有这个组。</source>
        <translation>User %1 is in the group %2, but this login does not have it yet.</translation>
    </message>
    <message>
        <source>请注销并重新登录，然后再试。</source>
        <translation>Log out and in again, then try again.</translation>
    </message>
    <message>
        <source>请把用户加入 %1 组：sudo usermod -aG %1 %2</source>
        <translation>Add the user to the group %1: sudo usermod -aG %1 %2</translation>
    </message>
    <message>
        <source>然后注销并重新登录，新的组在新的登录中才生效。</source>
        <translation>Then log out and in again: the new group takes effect with a new login.</translation>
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
        <translation>Stop the communication in that program or close it, then try again.</translation>
    </message>
    <message>
        <source>%1 是一个目录，不是串口设备。</source>
        <translation>%1 is a directory, not a serial device.</translation>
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
        <translation>%1 (pid %2)</translation>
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
    <name>velt::ScanDialog</name>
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
        <translation>Then try the other baud rates and parities</translation>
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
        <translation>Module&apos;s communication settings</translation>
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
        <source>正在扫描: %1 %2, 地址 %3, 已找到 %4 个模块</source>
        <translation>Scanning: %1 %2, address %3; modules found: %4</translation>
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
        <translation>exception %1</translation>
    </message>
    <message>
        <source>找到 %1 个模块</source>
        <translation>Modules found: %1</translation>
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
</context>
<context>
    <name>velt::TrafficModel</name>
    <message>
        <source>发送</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>方向</source>
        <translation>Direction</translation>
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
</context>
<context>
    <name>velt::TrafficWindow</name>
    <message>
        <source>通信监视</source>
        <translation>Traffic Monitor</translation>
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
        <translation>Save…</translation>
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
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>%1 帧（最多保留 %2 帧）</source>
        <translation>%1 frames (the last %2 are kept)</translation>
    </message>
    <message>
        <source>，暂停中又收到 %1 帧</source>
        <translation>, %1 more while paused</translation>
    </message>
    <message>
        <source>文本 (*.txt)</source>
        <translation>Text (*.txt)</translation>
    </message>
</context>
<context>
    <name>velt::TrendWindow</name>
    <message>
        <source>趋势图</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>时间范围:</source>
        <translation>Time span:</translation>
    </message>
    <message>
        <source>时间范围</source>
        <translation>Time span</translation>
    </message>
    <message>
        <source>1 分钟</source>
        <translation>1 min</translation>
    </message>
    <message>
        <source>10 分钟</source>
        <translation>10 min</translation>
    </message>
    <message>
        <source>1 小时</source>
        <translation>1 h</translation>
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
        <translation>Pause or resume the chart</translation>
    </message>
    <message>
        <source>复位缩放</source>
        <translation>Reset zoom</translation>
    </message>
    <message>
        <source>导出 PNG…</source>
        <translation>Export PNG…</translation>
    </message>
    <message>
        <source>导出 PNG</source>
        <translation>Export PNG</translation>
    </message>
    <message>
        <source>在图上拖动鼠标可放大，右键缩小</source>
        <translation>Drag over a chart to zoom in, right-click to zoom out</translation>
    </message>
    <message>
        <source>缩放说明</source>
        <translation>Zoom hint</translation>
    </message>
    <message>
        <source>温度趋势图</source>
        <translation>Temperature chart</translation>
    </message>
    <message>
        <source>温度 ℃</source>
        <translation>Temperature ℃</translation>
    </message>
    <message>
        <source>模拟量趋势图</source>
        <translation>Analog chart</translation>
    </message>
    <message>
        <source>电流uA/电压mV</source>
        <translation>Current uA / voltage mV</translation>
    </message>
    <message>
        <source>温度</source>
        <translation>Temperatures</translation>
    </message>
    <message>
        <source>模拟量</source>
        <translation>Analog inputs</translation>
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
        <translation>All analog inputs</translation>
    </message>
    <message>
        <source>显示 </source>
        <translation>Show </translation>
    </message>
    <message>
        <source>报警温度</source>
        <translation>Warning temperature</translation>
    </message>
    <message>
        <source>上限/下限报警值（同色）</source>
        <translation>Upper/lower alarm limits (same colour)</translation>
    </message>
    <message>
        <source>报警温度线</source>
        <translation>Warning temperature line</translation>
    </message>
    <message>
        <source>报警值线</source>
        <translation>Alarm limit lines</translation>
    </message>
    <message>
        <source>历史记录状态</source>
        <translation>History status</translation>
    </message>
    <message>
        <source>趋势图表</source>
        <translation>Trend charts</translation>
    </message>
    <message>
        <source>报警温度 %1℃</source>
        <translation>Warning temperature %1℃</translation>
    </message>
    <message>
        <source>历史: 最近 %1 个采样完整保存，更早的每 %2 秒合并为最小/最大值，占用 %3 MB</source>
        <translation>History: the last %1 samples in full, older ones as min/max per %2 s, %3 MB</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
</context>
<context>
    <name>velt::describeFrame</name>
    <message>
        <source>写 线圈 %1 = %2</source>
        <translation>Write coil %1 = %2</translation>
    </message>
    <message>
        <source>写 %1 = 0x%2</source>
        <translation>Write %1 = 0x%2</translation>
    </message>
    <message>
        <source>请求 (%1 字节)</source>
        <translation>Request (%1 bytes)</translation>
    </message>
    <message>
        <source>读 %1 (0)</source>
        <translation>Read %1 (0)</translation>
    </message>
    <message>
        <source>读 %1..%2 (%3)</source>
        <translation>Read %1..%2 (%3)</translation>
    </message>
    <message>
        <source>请求 功能码 0x%1</source>
        <translation>Request, function 0x%1</translation>
    </message>
    <message>
        <source>超时</source>
        <translation>Time-out</translation>
    </message>
    <message>
        <source>地址错误</source>
        <translation>Wrong address</translation>
    </message>
    <message>
        <source>地址错误 (%1)</source>
        <translation>Wrong address (%1)</translation>
    </message>
    <message>
        <source>功能码错误</source>
        <translation>Wrong function</translation>
    </message>
    <message>
        <source>功能码错误 (0x%1)</source>
        <translation>Wrong function (0x%1)</translation>
    </message>
    <message>
        <source>异常 %1</source>
        <translation>Exception %1</translation>
    </message>
    <message>
        <source>异常</source>
        <translation>Exception</translation>
    </message>
    <message>
        <source>不完整 (%1 字节)</source>
        <translation>Incomplete (%1 bytes)</translation>
    </message>
    <message>
        <source>字节数过大</source>
        <translation>Byte count too large</translation>
    </message>
    <message>
        <source>字节数过大 (%1)</source>
        <translation>Byte count too large (%1)</translation>
    </message>
    <message>
        <source>CRC 错误</source>
        <translation>CRC error</translation>
    </message>
    <message>
        <source>字节数不符</source>
        <translation>Byte count mismatch</translation>
    </message>
    <message>
        <source>字节数不符 (%1)</source>
        <translation>Byte count mismatch (%1)</translation>
    </message>
    <message>
        <source>回显不符</source>
        <translation>Echo mismatch</translation>
    </message>
    <message>
        <source>回显不符 </source>
        <translation>Echo mismatch </translation>
    </message>
    <message>
        <source>应答 %1 字节</source>
        <translation>Answer, %1 bytes</translation>
    </message>
    <message>
        <source>回显 </source>
        <translation>Echo </translation>
    </message>
    <message>
        <source>应答 (%1 字节)</source>
        <translation>Answer (%1 bytes)</translation>
    </message>
</context>
</TS>
