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
</context>
<context>
    <name>velt</name>
    <message>
        <source>版本V1.0.4A28</source>
        <translation>Version V1.0.4A28</translation>
    </message>
</context>
</TS>
