// The sections of company management, in their fixed order, with their labels and descriptions.
export type SectionKey =
  | 'companyInfo'
  | 'longMemory'
  | 'appearance'
  | 'model'
  | 'speech'
  | 'agents'
  | 'teams'
  | 'plugins'
  | 'skillMarket'
  | 'proxy'
  | 'channels'
  | 'mcp'
  | 'observability';

export interface ManagementSection {
  key: SectionKey;
  label: string;
  description: string;
}

export const SECTIONS: ManagementSection[] = [
  { key: 'companyInfo', label: '公司信息', description: '名称、人数和办公室路径' },
  { key: 'longMemory', label: '长期记忆', description: '查看全公司的知识与偏好' },
  { key: 'appearance', label: '公司形象', description: '装修、字体和桌宠' },
  { key: 'model', label: '模型配置', description: '对话模型、密钥和推理' },
  { key: 'speech', label: '语音设置', description: '转写、播报和播放方式' },
  { key: 'agents', label: '岗位配置', description: '岗位职责和工具箱' },
  { key: 'teams', label: '团队模版', description: '项目团队默认编制' },
  { key: 'plugins', label: '插件中心', description: '安装全公司能力包' },
  { key: 'skillMarket', label: '技能市场', description: '采购和管理技能' },
  { key: 'proxy', label: '公司网络', description: '代理和联网出口' },
  { key: 'channels', label: '远程办公', description: '微信等外部通道' },
  { key: 'mcp', label: 'MCP', description: '连接外部工具服务' },
  { key: 'observability', label: '运行诊断', description: '执行链路、用量和性能' },
];
