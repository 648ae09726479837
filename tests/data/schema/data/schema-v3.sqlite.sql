-- The tables of a database file made by this program at schema version 3, as files in use
-- hold them (kept to show that the tables the program makes now are the same).

CREATE TABLE "基本情况表" (
    "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "编号" TEXT COLLATE NOCASE,
    "申请单位名称" TEXT COLLATE NOCASE,
    "法定代表人" TEXT COLLATE NOCASE,
    "职务" TEXT COLLATE NOCASE,
    "联系人" TEXT COLLATE NOCASE,
    "联系电话" TEXT COLLATE NOCASE,
    "营业执照注册号" TEXT COLLATE NOCASE,
    "营业执照注册日期" DATE,
    "注册资金(万元)" TEXT COLLATE NOCASE,
    "注册商标" TEXT COLLATE NOCASE,
    "经济性质" TEXT COLLATE NOCASE,
    "邮政编码" TEXT COLLATE NOCASE,
    "电子邮件地址" TEXT COLLATE NOCASE,
    "注册地址" TEXT COLLATE NOCASE,
    "生产地址" TEXT COLLATE NOCASE,
    "产品名称" TEXT COLLATE NOCASE,
    "法人单位名称" TEXT COLLATE NOCASE,
    "法人单位签署意见" TEXT COLLATE NOCASE,
    "法人营业执照注册号" TEXT COLLATE NOCASE,
    "法人联系电话" TEXT COLLATE NOCASE,
    "法人代表人姓名" TEXT COLLATE NOCASE,
    "法人经济性质" TEXT COLLATE NOCASE,
    "法人注册资金(万元)" TEXT COLLATE NOCASE,
    "CurrentSate" INTEGER NOT NULL DEFAULT 0,
    "StateErr" INTEGER NOT NULL DEFAULT 0,
    "ErrNote" TEXT COLLATE NOCASE
);
CREATE INDEX "基本情况表_申请单位名称" ON "基本情况表" ("申请单位名称");
CREATE INDEX "基本情况表_状态" ON "基本情况表" ("CurrentSate", "StateErr");

CREATE TABLE "申诉、争议表" (
    "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "争议单位名称" TEXT COLLATE NOCASE,
    "申诉时间" DATE,
    "被申诉人姓名" TEXT COLLATE NOCASE,
    "被申诉事项" TEXT COLLATE NOCASE
);

CREATE TABLE "专家表" (
    "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "姓名" TEXT COLLATE NOCASE,
    "性别" TEXT COLLATE NOCASE,
    "出生日期" DATE,
    "电话" TEXT COLLATE NOCASE,
    "住址" TEXT COLLATE NOCASE,
    "认证编码" TEXT COLLATE NOCASE,
    "籍贯" TEXT COLLATE NOCASE,
    "备注" TEXT COLLATE NOCASE
);

CREATE TABLE "安全标志办理通知签批表" (
    "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "单位名称" TEXT COLLATE NOCASE,
    "地址" TEXT COLLATE NOCASE,
    "安标补1" TEXT COLLATE NOCASE,
    "字号1" TEXT COLLATE NOCASE,
    "管理中心负责人签字1" TEXT COLLATE NOCASE,
    "承办人1" TEXT COLLATE NOCASE,
    "发送时间1" TEXT COLLATE NOCASE,
    "是否需要通知1" TEXT COLLATE NOCASE,
    "通知方式1" TEXT COLLATE NOCASE,
    "安标补2" TEXT COLLATE NOCASE,
    "字号2" TEXT COLLATE NOCASE,
    "管理中心负责人签字2" TEXT COLLATE NOCASE,
    "承办人2" TEXT COLLATE NOCASE,
    "发送时间2" TEXT COLLATE NOCASE,
    "是否需要通知2" TEXT COLLATE NOCASE,
    "通知方式2" TEXT COLLATE NOCASE,
    "安标补3" TEXT COLLATE NOCASE,
    "字号3" TEXT COLLATE NOCASE,
    "管理中心负责人签字3" TEXT COLLATE NOCASE,
    "承办人3" TEXT COLLATE NOCASE,
    "发送时间3" TEXT COLLATE NOCASE,
    "是否需要通知3" TEXT COLLATE NOCASE,
    "通知方式3" TEXT COLLATE NOCASE,
    "安标补4" TEXT COLLATE NOCASE,
    "字号4" TEXT COLLATE NOCASE,
    "管理中心负责人签字4" TEXT COLLATE NOCASE,
    "承办人4" TEXT COLLATE NOCASE,
    "发送时间4" TEXT COLLATE NOCASE,
    "是否需要通知4" TEXT COLLATE NOCASE,
    "通知方式4" TEXT COLLATE NOCASE,
    "安标补5" TEXT COLLATE NOCASE,
    "字号5" TEXT COLLATE NOCASE,
    "管理中心负责人签字5" TEXT COLLATE NOCASE,
    "承办人5" TEXT COLLATE NOCASE,
    "发送时间5" TEXT COLLATE NOCASE,
    "是否需要通知5" TEXT COLLATE NOCASE,
    "通知方式5" TEXT COLLATE NOCASE,
    "安标补6" TEXT COLLATE NOCASE,
    "字号6" TEXT COLLATE NOCASE,
    "管理中心负责人签字6" TEXT COLLATE NOCASE,
    "承办人6" TEXT COLLATE NOCASE,
    "发送时间6" TEXT COLLATE NOCASE,
    "是否需要通知6" TEXT COLLATE NOCASE,
    "通知方式6" TEXT COLLATE NOCASE,
    "安标补7" TEXT COLLATE NOCASE,
    "字号7" TEXT COLLATE NOCASE,
    "管理中心负责人签字7" TEXT COLLATE NOCASE,
    "承办人7" TEXT COLLATE NOCASE,
    "发送时间7" TEXT COLLATE NOCASE,
    "是否需要通知7" TEXT COLLATE NOCASE,
    "通知方式7" TEXT COLLATE NOCASE,
    "安标补8" TEXT COLLATE NOCASE,
    "字号8" TEXT COLLATE NOCASE,
    "管理中心负责人签字8" TEXT COLLATE NOCASE,
    "承办人8" TEXT COLLATE NOCASE,
    "发送时间8" TEXT COLLATE NOCASE,
    "是否需要通知8" TEXT COLLATE NOCASE,
    "通知方式8" TEXT COLLATE NOCASE
);

CREATE TABLE "tblUser" (
    "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "UserName" TEXT COLLATE NOCASE,
    "Password" TEXT,
    "UserLevel" INTEGER,
    "UserID" INTEGER
);
-- No two users share a name, whatever the letter case (the column compares ignoring it).
CREATE UNIQUE INDEX "tblUser_UserName" ON "tblUser" ("UserName");

CREATE TABLE "tblAttaachment" (
    "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "tblBaseID" TEXT COLLATE NOCASE,
    "FileName" TEXT COLLATE NOCASE,
    "SaveFileName" TEXT COLLATE NOCASE
);
CREATE INDEX "tblAttaachment_tblBaseID" ON "tblAttaachment" ("tblBaseID");

CREATE TABLE "tblCity" (
    "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "City" TEXT COLLATE NOCASE
);

-- Facts about the file itself, one row per name (the day of the last quick check).
CREATE TABLE "tblSystem" (
    "Name" TEXT COLLATE NOCASE PRIMARY KEY,
    "Value" TEXT
);

-- The history of every change, written in the transaction of the change itself and never
-- changed or deleted by the program. "操作" is 新增, 修改, 删除, 恢复, or a step of the review
-- (审查合格, 取消合格, 通知整改, 初始化, 备注, 证书编号); "单位ID" is the company a row concerns
-- (a company or one of its attachments); "日期" is the day of "时间", for the lists' date
-- range; "内容" holds the values as JSON: for a change each
-- changed column with [before, after], for a new, deleted or restored row every value.
CREATE TABLE "tblHistory" (
    "ID" INTEGER PRIMARY KEY AUTOINCREMENT,
    "日期" DATE,
    "时间" TEXT,
    "用户" TEXT COLLATE NOCASE,
    "操作" TEXT COLLATE NOCASE,
    "表" TEXT COLLATE NOCASE,
    "记录ID" INTEGER,
    "单位ID" INTEGER,
    "部门" TEXT COLLATE NOCASE,
    "处理前" TEXT COLLATE NOCASE,
    "处理后" TEXT COLLATE NOCASE,
    "备注" TEXT COLLATE NOCASE,
    "说明" TEXT COLLATE NOCASE,
    "内容" TEXT
);
CREATE INDEX "tblHistory_单位ID" ON "tblHistory" ("单位ID", "ID");
CREATE INDEX "tblHistory_表_记录ID" ON "tblHistory" ("表", "记录ID");
